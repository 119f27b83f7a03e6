"""The main window opens centred with a 1400 x 900 inner size, and cannot be
made smaller than 1024 x 600."""

import unittest

from mervo_e2e import EVENT_TIMEOUT, START_URL, ShellTestCase, wait_until

PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body style='margin:0'></body></html>"


class GeometryTest(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server.route(START_URL, PAGE)
        self.shell = self.start_shell()
        self.shell.wait_viewable()

    def test_inner_size_and_centred_position(self):
        geometry = self.shell.geometry()
        self.assertEqual((geometry.width, geometry.height), (1400, 900))
        self.assertEqual(self.evaluate("[window.innerWidth, window.innerHeight]"), [1400, 900])
        self.assertEqual((geometry.x, geometry.y),
                         ((self.display.width - 1400) // 2, (self.display.height - 900) // 2))
        self.assertEqual(self.evaluate("document.title"), "Mervo test")
        title = self.display.property(self.shell.window(), "_NET_WM_NAME")
        self.assertIn('"Mervo"', title)

    def test_cannot_be_resized_below_minimum(self):
        hints = self.display.property(self.shell.window(), "WM_NORMAL_HINTS")
        self.assertRegex(hints, r"minimum size: 1024 by 600")

        window = self.shell.window()
        self.display.xdotool("windowsize", str(window), "800", "500")
        geometry = self.shell.wait_geometry(lambda g: g.width != 1400, message="the resize to apply")
        self.assertEqual((geometry.width, geometry.height), (1024, 600))
        wait_until(lambda: self.evaluate("[window.innerWidth, window.innerHeight]") == [1024, 600],
                   EVENT_TIMEOUT, message="the page to follow the resize")

        # Larger sizes are accepted: the window is resizable.
        self.display.xdotool("windowsize", str(window), "1200", "700")
        self.shell.wait_geometry(lambda g: (g.width, g.height) == (1200, 700), message="the window to grow")


if __name__ == "__main__":
    unittest.main()
