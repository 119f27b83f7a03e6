"""The window's own controls on Linux: the close, minimise and maximise
buttons floating over the page, and resizing from the window's edges."""

import re
import unittest

from mervo_e2e import START_URL, ShellTestCase

# Presses that reach the page are reported.
PAGE = """<!doctype html><html><head><title>Mervo test</title></head><body style='margin:0'>
<script>document.addEventListener("mousedown", () => fetch("/__report", {method: "POST", body: "1"}));</script>
</body></html>"""

# Button centres relative to the window: 12 px buttons, 8 px apart, the row
# starting 16 px from the left and 30 px from the top.
CLOSE = (16 + 6, 30 + 6)
MINIMISE = (16 + 20 + 6, 30 + 6)
MAXIMISE = (16 + 40 + 6, 30 + 6)


class WindowControlsTest(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server.route(START_URL, PAGE)
        self.shell = self.start_shell()
        self.shell.wait_viewable()
        self.server.wait_for_page_finished(1)

    def click_in_window(self, point):
        g = self.shell.geometry()
        self.display.click(g.x + point[0], g.y + point[1])

    def size(self):
        g = self.shell.geometry()
        return g.width, g.height

    def test_buttons_sit_over_the_page_at_16_30(self):
        g = self.shell.geometry()

        def close_button_pixel(path):
            return self.display.run("convert", path, "-format",
                                    f"%[pixel:p{{{g.x + CLOSE[0]},{g.y + CLOSE[1]}}}]", "info:")

        # The close button's red, drawn over the page (no title bar above it),
        # once the window has painted.
        self.server.wait_for_painted()
        red = r"^srgb\(2[0-9]{2},[0-9]{2},[0-9]{2}\)$"
        self.wait_for_screen("controls", lambda path: re.match(red, close_button_pixel(path)),
                             message="the close button to be drawn")
        self.assertEqual(self.evaluate("[window.innerWidth, window.innerHeight]"), [g.width, g.height])

    def test_maximise_toggles_and_minimise_hides_until_the_next_finished_load(self):
        self.click_in_window(MAXIMISE)
        self.shell.wait_geometry(lambda g: (g.width, g.height) == (self.display.width, self.display.height),
                                 message="the window to fill the screen")
        self.click_in_window(MAXIMISE)
        self.shell.wait_geometry(lambda g: (g.width, g.height) == (1400, 900), message="the window to be restored")

        self.click_in_window(MINIMISE)
        self.shell.wait_hidden()
        # A minimised window is not visible: a finished load brings it back.
        self.server.execute("location.reload()")
        self.server.wait_for_page_loads(2)
        self.shell.wait_viewable()

    def resize_drag(self, start, step, size):
        """A real press on an edge at start, moved by step ten times; released
        once the window has the expected size."""
        self.native_drag(start, step, move=False,
                         before_release=lambda: self.shell.wait_geometry(
                             lambda g: (g.width, g.height) == size, message=f"the window to be {size}"))

    def test_edges_resize_and_respect_the_minimum(self):
        g = self.shell.geometry()
        self.resize_drag((g.x + g.width - 2, g.y + g.height // 2), (-20, 0), (1200, 900))
        self.assertEqual(self.size(), (1200, 900))
        self.assertEqual(self.server.reports, [], "the page saw the press on the edge")

        g = self.shell.geometry()
        self.resize_drag((g.x + g.width - 3, g.y + g.height - 3), (-60, -60), (1024, 600))
        self.assertEqual(self.size(), (1024, 600), "the window went below its minimum")

    def test_close_button_ends_the_application(self):
        self.click_in_window(CLOSE)
        self.assertEqual(self.shell.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
