"""Downloads in the real engine: a real click on a link whose answer is a
file. The shell saves into the download folder (here ~/Downloads, as the
test's home has no user directories set), never over a file that is
already there, and leaves nothing behind when the transfer fails."""

import json
import os

from mervo_e2e import START_URL, Response, ShellTestCase, wait_until

PAGE = """<!doctype html><html><head><title>Mervo downloads</title><style>
body { margin: 0; padding: 200px 40px; }
a { display: block; width: 320px; height: 28px; margin: 6px 0; background: #ddd; }
</style></head><body>
<a id="report" href="/files/report.txt">report</a>
<a id="escape" href="/files/escape">escape</a>
<a id="hidden" href="/files/hidden">hidden</a>
<a id="nested" href="/files/nested">nested</a>
<a id="broken" href="/files/broken.bin">broken</a>
</body></html>"""

FILES = START_URL + "files/"


def attachment(body, name):
    return Response(body, content_type="application/octet-stream",
                    headers={"Content-Disposition": f'attachment; filename="{name}"'})


class DownloadsTest(ShellTestCase):
    def start(self):
        self.server.route(START_URL, PAGE)
        shell = self.start_shell()
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        return shell

    def folder(self):
        return os.path.join(self.shell.home, "Downloads")

    def files(self):
        return sorted(name for name in os.listdir(self.folder())
                      if os.path.isfile(os.path.join(self.folder(), name)))

    def read(self, name):
        with open(os.path.join(self.folder(), name), "rb") as f:
            return f.read()

    def put(self, name, contents):
        """A file of the user's, in the download folder before any download."""
        os.makedirs(self.folder(), mode=0o700, exist_ok=True)
        with open(os.path.join(self.folder(), name), "wb") as f:
            f.write(contents)

    def wait_for_log(self, text, count=1):
        wait_until(lambda: self.shell.stderr.count(text) >= count, 15, message=f"{count} x {text!r} in the log")

    def link_centres(self):
        """Where each link is, read before any download: the harness's
        script channel does not outlast a navigation that became a download."""
        self.centres = self.evaluate(
            "Object.fromEntries([...document.links].map((a) => { const r = a.getBoundingClientRect();"
            " return [a.id, [r.left + r.width / 2, r.top + r.height / 2]]; }))")

    def click_link(self, element_id):
        x, y = self.centres[element_id]
        g = self.shell.geometry()
        self.display.click(g.x + int(x), g.y + int(y))

    def test_an_existing_name_is_kept_and_the_new_file_gets_a_free_one(self):
        self.server.route(FILES + "report.txt", attachment(b"new contents\n", "report.txt"))
        self.start()
        self.link_centres()
        self.put("report.txt", b"the user's own report\x00\xff")

        self.click_link("report")
        self.wait_for_log("download saved: ")
        self.click_link("report")
        self.wait_for_log("download saved: ", 2)

        self.assertEqual(self.read("report.txt"), b"the user's own report\x00\xff")
        self.assertEqual(self.read("report (1).txt"), b"new contents\n")
        self.assertEqual(self.read("report (2).txt"), b"new contents\n")
        self.assertEqual(self.files(), ["report (1).txt", "report (2).txt", "report.txt"])
        self.assertIn("download saved: " + os.path.join(self.folder(), "report (1).txt"), self.shell.stderr)
        # The page is still the app (no page loaded after it).
        self.assertEqual([load.url for load in self.server.page_loads], [START_URL])

    def test_a_transfer_that_ends_early_leaves_no_file(self):
        # Chunked, with the last chunk missing; the server then closes.
        self.server.route(FILES + "broken.bin", Response(
            b"10\r\n0123456789abcdef\r\n", content_type="application/octet-stream",
            headers={"Content-Disposition": 'attachment; filename="broken.bin"',
                     "Transfer-Encoding": "chunked", "Connection": "close"}))
        self.start()
        self.link_centres()
        self.put("broken.bin", b"kept")

        self.click_link("broken")
        self.wait_for_log('download failed: "broken.bin"')
        self.assertEqual(self.files(), ["broken.bin"])
        self.assertEqual(self.read("broken.bin"), b"kept")

    def test_suggested_names_stay_inside_the_folder(self):
        cases = [("escape", "../../x", "x"), ("hidden", ".hidden", "hidden"),
                 ("nested", "sub/dir/name.txt", "name.txt")]
        for path, suggested, _ in cases:
            self.server.route(FILES + path, attachment(path.encode(), suggested))
        self.start()
        self.link_centres()
        for count, (path, _, _) in enumerate(cases, start=1):
            self.click_link(path)
            self.wait_for_log("download saved: ", count)
        self.assertEqual(self.files(), sorted(saved for _, _, saved in cases))
        for path, _, saved in cases:
            self.assertEqual(self.read(saved), path.encode())


if __name__ == "__main__":
    import unittest
    unittest.main()
