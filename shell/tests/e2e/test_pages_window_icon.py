"""The main window carries the default window icon: the 32x32 pixels of
shell/icons/32x32.png, as the window manager reads them (_NET_WM_ICON)."""

import os
import subprocess
import unittest

from mervo_e2e import START_URL, ShellTestCase

ICON_PNG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "icons", "32x32.png")


def png_rgba(path):
    """The PNG's straight-alpha RGBA bytes, decoded by ImageMagick."""
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True, timeout=30).stdout


def net_wm_icons(xprop_output):
    """[(width, height, [ARGB cardinals])] from `xprop _NET_WM_ICON` output."""
    _, _, values = xprop_output.partition("=")
    numbers = [int(v) for v in values.replace("\n", " ").split(",") if v.strip()]
    icons = []
    while len(numbers) >= 2:
        width, height = numbers[0], numbers[1]
        pixels = numbers[2:2 + width * height]
        icons.append((width, height, pixels))
        numbers = numbers[2 + width * height:]
    return icons


class WindowIconTest(ShellTestCase):
    def test_main_window_carries_the_32x32_icon(self):
        self.server.route(START_URL, "<!doctype html><title>Mervo test</title><body>hosted</body>")
        shell = self.start_shell()
        shell.wait_viewable()

        # Printed as plain numbers, not xprop's picture of the icon.
        icons = net_wm_icons(self.display.run("xprop", "-notype", "-id", str(shell.window()),
                                              "-f", "_NET_WM_ICON", "32c", " = $0+\n", "_NET_WM_ICON"))
        self.assertEqual([(w, h) for w, h, _ in icons], [(32, 32)])
        _, _, argb = icons[0]

        rgba = png_rgba(ICON_PNG)
        self.assertEqual(len(rgba), 4096)
        expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                    for i in range(0, len(rgba), 4)]
        self.assertEqual(argb, expected)
        # Transparent corners, opaque centre.
        for index in (0, 31, 31 * 32, 32 * 32 - 1):
            self.assertEqual(argb[index] >> 24, 0, f"corner pixel {index}")
        self.assertEqual(argb[16 * 32 + 16] >> 24, 255)


if __name__ == "__main__":
    unittest.main()
