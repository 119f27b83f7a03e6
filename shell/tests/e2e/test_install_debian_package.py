"""The Debian package: what it installs, that desktop tools accept it, and
that its executable runs from the unpacked files and says it came from a
package."""

import os
import shutil
import subprocess
import tempfile
import unittest

from mervo_e2e import START_URL, HarnessError, ShellTestCase, test_host_path

APP_ID = "io.mervo.desktop"
MARKER = b"__MERVO_BUNDLE_TYPE_VAR_"
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SET_MARKER = os.path.join(SOURCE_DIR, "packaging", "linux", "set_bundle_marker.py")


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, timeout=600, **kwargs)


def bundle_marker(path):
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(MARKER)
    if at < 0 or data.find(MARKER, at + 1) >= 0:
        raise AssertionError(f"{path} does not carry the bundle marker exactly once")
    return data[at + len(MARKER):at + len(MARKER) + 3].decode()


class DebianPackageTest(ShellTestCase):
    @classmethod
    def setUpClass(cls):
        build_root = os.environ.get("MERVO_BUILD_ROOT")
        if not build_root or not os.path.exists(os.path.join(build_root, "CPackConfig.cmake")):
            raise HarnessError("MERVO_BUILD_ROOT must name a configured build folder")
        cls.work = tempfile.mkdtemp(prefix="mervo-deb-")
        run("cpack", "-G", "DEB", "--config", os.path.join(build_root, "CPackConfig.cmake"),
            "-B", cls.work, cwd=build_root)
        packages = [name for name in os.listdir(cls.work) if name.endswith(".deb")]
        assert len(packages) == 1, packages
        cls.package = os.path.join(cls.work, packages[0])
        cls.root = os.path.join(cls.work, "root")
        run("dpkg-deb", "-x", cls.package, cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def installed(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def test_the_package_installs_the_application_where_desktops_find_it(self):
        self.assertEqual(os.path.basename(self.package), "mervo-desktop_0.0.1_amd64.deb")
        fields = run("dpkg-deb", "-f", self.package, "Package", "Version", "Section", "Maintainer",
                     "Depends").stdout
        self.assertIn("Package: mervo-desktop", fields)
        self.assertIn("Version: 0.0.1", fields)
        self.assertIn("Section: web", fields)
        self.assertIn("Maintainer: Mervo <desktop@mervo.io>", fields)
        # Computed from the executable's libraries.
        self.assertIn("libwebkit2gtk-4.1-0", fields)
        self.assertIn("libgtk-3-0", fields)
        # Spell checking's dictionary for the English it falls back to.
        self.assertEqual(run("dpkg-deb", "-f", self.package, "Recommends").stdout.strip(), "hunspell-en-us")

        for path in (("bin", "mervo-desktop"),
                     ("share", "applications", f"{APP_ID}.desktop"),
                     ("share", "metainfo", f"{APP_ID}.metainfo.xml"),
                     ("share", "icons", "hicolor", "32x32", "apps", f"{APP_ID}.png"),
                     ("share", "icons", "hicolor", "128x128", "apps", f"{APP_ID}.png"),
                     ("share", "icons", "hicolor", "256x256", "apps", f"{APP_ID}.png"),
                     ("share", "icons", "hicolor", "scalable", "apps", f"{APP_ID}.svg"),
                     ("share", APP_ID, "icons", "32x32.png"),
                     ("share", "doc", "mervo-desktop", "copyright"),
                     ("share", "doc", "mervo-desktop", "changelog.gz")):
            self.assertTrue(os.path.isfile(self.installed(*path)), "/".join(path))
        self.assertTrue(os.access(self.installed("bin", "mervo-desktop"), os.X_OK))

    def test_desktop_tools_accept_the_entry_the_metainfo_and_the_package(self):
        desktop = self.installed("share", "applications", f"{APP_ID}.desktop")
        result = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout.strip()), (0, ""), result.stdout)
        with open(desktop, encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("Exec=mervo-desktop\n", entry)
        self.assertIn(f"Icon={APP_ID}\n", entry)
        self.assertIn(f"StartupWMClass={APP_ID}\n", entry)

        run("appstreamcli", "validate", "--pedantic", "--no-net",
            self.installed("share", "metainfo", f"{APP_ID}.metainfo.xml"))

        lintian = subprocess.run(["lintian", "--no-tag-display-limit", self.package],
                                 capture_output=True, text=True, timeout=600)
        errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], lintian.stdout)

    def test_only_the_packaged_executable_says_it_came_from_a_package(self):
        self.assertEqual(bundle_marker(self.installed("bin", "mervo-desktop")), "DEB")
        self.assertEqual(bundle_marker(os.environ["MERVO_SHELL_EXECUTABLE"]), "UNK")

    def test_the_unpacked_executable_opens_its_window_with_class_and_icon(self):
        shell = self.start_shell(routed=False, executable=self.installed("bin", "mervo-desktop"))
        window = shell.window()
        self.assertIn(f'WM_CLASS(STRING) = "{APP_ID}", "{APP_ID}"',
                      self.display.property(window, "WM_CLASS"))
        icon = self.display.run("xprop", "-notype", "-id", str(window), "-f", "_NET_WM_ICON", "32c",
                                " = $0 $1\n", "_NET_WM_ICON")
        self.assertIn("= 32 32", icon)

    def test_a_packaged_build_answers_deb_and_its_resource_folder_an_unpacked_one_null(self):
        # The packaging step's marker, applied to the routable test build
        # placed where the package puts the executable; read back through
        # the bridge from the hosted page.
        packaged = self.installed("bin", "mervo-desktop-test-host")
        shutil.copy2(test_host_path(), packaged)
        run("python3", SET_MARKER, packaged, "DEB")
        page = "<!doctype html><body>hosted</body>"
        bundle_type = "window.__MERVO_BRIDGE__.invoke('plugin:app|bundle_type')"
        resource_folder = "window.__MERVO_BRIDGE__.invoke('plugin:path|resolve_directory', {directory: 11})"
        build_folder = os.path.dirname(os.path.realpath(test_host_path()))
        for executable, expected_type, expected_folder in (
                (packaged, "deb", os.path.realpath(self.installed("share", APP_ID))),
                (test_host_path(), None, build_folder)):
            with self.subTest(expected=expected_type):
                self.server.route(START_URL, page)
                # Scripts go to the page that loaded last: wait for this
                # shell's own page, not the previous shell's.
                loads = len(self.server.page_loads)
                shell = self.start_shell(executable=executable)
                self.server.wait_for_page_loads(loads + 1)
                shell.wait_viewable()
                self.assertEqual(self.evaluate(bundle_type), expected_type)
                self.assertEqual(self.evaluate(resource_folder), expected_folder)
                shell.close()


if __name__ == "__main__":
    unittest.main()
