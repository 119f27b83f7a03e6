"""The main window comes back as it was left: its rectangle, maximised state
and page zoom are saved in $XDG_STATE_HOME/io.mervo.desktop/window.json and
restored at the next start, where they still fit a monitor."""

import json
import os
import signal
import unittest

from mervo_e2e import EVENT_TIMEOUT, START_URL, Display, Shell, ShellTestCase, wait_until

PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body style='margin:0'></body></html>"

# The floating maximise button's centre relative to the window (see
# test_window_controls.py).
MAXIMISE = (16 + 40 + 6, 30 + 6)
DEFAULT_SIZE = (1400, 900)


def state_path(home):
    return os.path.join(home, "state", "io.mervo.desktop", "window.json")


def saved_state(home):
    """The state file's content, None while there is none (or it is not JSON)."""
    try:
        with open(state_path(home), encoding="utf-8") as f:
            return json.load(f)
    except (FileNotFoundError, ValueError):
        return None


def saved_rect(state):
    return (state["x"], state["y"], state["width"], state["height"]) if state else None


class WindowStateTest(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server.route(START_URL, PAGE)
        self.home = self.make_home()

    def start(self, display=None):
        """A shell on the test's home folder (on display, if given), its page
        loaded and its window shown."""
        if display is None:
            shell = self.start_shell(home=self.home)
        else:
            shell = Shell(display, self.server, home=self.home)
            self.addCleanup(shell.close)
        loads = len(self.server.page_loads)
        self.server.wait_for_page_finished(loads + 1)
        shell.wait_viewable()
        return shell

    def end(self, shell):
        """Ends the shell cleanly, as at logout."""
        shell.send_signal(signal.SIGTERM)
        self.assertEqual(shell.wait(EVENT_TIMEOUT), 0, shell.stderr)

    def wait_saved(self, predicate, message):
        return wait_until(lambda: predicate(saved_state(self.home)), EVENT_TIMEOUT, 0.05, message)

    def move_and_resize(self, shell, display, rect):
        x, y, width, height = rect
        display.xdotool("windowmove", str(shell.window()), str(x), str(y))
        display.xdotool("windowsize", str(shell.window()), str(width), str(height))
        shell.wait_geometry(lambda g: (g.x, g.y, g.width, g.height) == rect, message=f"the window at {rect}")
        self.wait_saved(lambda s: saved_rect(s) == rect, f"the rectangle {rect} to be saved")

    def centred_default(self, display):
        width, height = DEFAULT_SIZE
        return ((display.width - width) // 2, (display.height - height) // 2, width, height)

    def test_rectangle_maximised_state_and_zoom_come_back(self):
        shell = self.start()
        rect = (150, 120, 1200, 700)
        self.move_and_resize(shell, self.display, rect)

        self.display.xdotool("windowactivate", "--sync", str(shell.window()))
        self.display.click(rect[0] + 600, rect[1] + 400)
        self.display.key("ctrl+plus")
        wait_until(lambda: self.evaluate("innerWidth") < rect[2], EVENT_TIMEOUT, message="the page to zoom in")
        self.wait_saved(lambda s: s and s["zoom"] > 1, "the zoom to be saved")

        self.display.click(rect[0] + MAXIMISE[0], rect[1] + MAXIMISE[1])
        shell.wait_geometry(lambda g: (g.width, g.height) == (self.display.width, self.display.height),
                            message="the window to fill the screen")
        self.wait_saved(lambda s: s and s["maximized"], "the maximised state to be saved")
        zoomed_view = self.evaluate("[innerWidth, innerHeight]")
        self.end(shell)
        left = saved_state(self.home)
        self.assertEqual(saved_rect(left), rect, "maximising changed the saved rectangle")

        shell = self.start()
        self.assertIn("MAXIMIZED_VERT", self.display.property(shell.window(), "_NET_WM_STATE"))
        shell.wait_geometry(lambda g: (g.width, g.height) == (self.display.width, self.display.height),
                            message="the window to open maximised")
        # The same zoom on the same maximised window: the same page size.
        self.assertEqual(self.evaluate("[innerWidth, innerHeight]"), zoomed_view)
        self.assertNotIn("window state", shell.stderr)

        g = shell.geometry()
        self.display.click(g.x + MAXIMISE[0], g.y + MAXIMISE[1])
        shell.wait_geometry(lambda g: (g.x, g.y, g.width, g.height) == rect,
                            message="unmaximising to give back the saved rectangle")

    def test_a_rectangle_on_a_monitor_that_is_gone_opens_centred(self):
        wide = Display(width=3200, height=1200)
        self.addCleanup(wide.close)
        shell = self.start(wide)
        rect = (2000, 200, 1100, 700)
        self.move_and_resize(shell, wide, rect)
        self.end(shell)

        # The next start has only the narrower screen of the test's display.
        shell = self.start()
        self.assertEqual(tuple(getattr(shell.geometry(), k) for k in ("x", "y", "width", "height")),
                         self.centred_default(self.display))
        self.assertNotIn("window state", shell.stderr)

    def test_first_start_opens_as_before_and_saves(self):
        self.assertIsNone(saved_state(self.home))
        shell = self.start()
        centred = self.centred_default(self.display)
        g = shell.geometry()
        self.assertEqual((g.x, g.y, g.width, g.height), centred)
        self.wait_saved(lambda s: saved_rect(s) == centred, "the first window to be saved")
        self.assertEqual(saved_state(self.home), {"x": centred[0], "y": centred[1], "width": centred[2],
                                                  "height": centred[3], "maximized": False, "zoom": 1.0})
        self.assertEqual(os.stat(os.path.dirname(state_path(self.home))).st_mode & 0o777, 0o700)
        self.assertNotIn("window state", shell.stderr)

    def test_a_change_just_before_the_end_is_kept(self):
        shell = self.start()
        centred = self.centred_default(self.display)
        self.wait_saved(lambda s: saved_rect(s) == centred, "the first window to be saved")
        rect = (centred[0], centred[1], 1300, 800)
        self.display.xdotool("windowsize", str(shell.window()), "1300", "800")
        shell.wait_geometry(lambda g: (g.x, g.y, g.width, g.height) == rect, message="the window to shrink")
        # The page has its new size: the shell has seen the change.
        wait_until(lambda: self.evaluate("[innerWidth, innerHeight]") == [1300, 800], EVENT_TIMEOUT,
                   message="the page to follow the resize")
        # Ended at once: whether or not the save's delay is over, the file
        # has the last rectangle once the shell is gone.
        self.end(shell)
        self.assertEqual(saved_rect(saved_state(self.home)), rect)

    def test_a_state_folder_that_cannot_be_written_is_said_once(self):
        # A file where the state folder should be.
        with open(os.path.join(self.home, "state"), "w", encoding="utf-8") as f:
            f.write("not a folder")
        shell = self.start()
        wait_until(lambda: "cannot save the window's state" in shell.stderr, EVENT_TIMEOUT,
                   message="the failed save to be reported")
        self.display.xdotool("windowsize", str(shell.window()), "1300", "800")
        wait_until(lambda: self.evaluate("[innerWidth, innerHeight]") == [1300, 800], EVENT_TIMEOUT,
                   message="the page to follow the resize")
        self.end(shell)
        failures = [line for line in shell.stderr.splitlines() if "cannot save the window's state" in line]
        self.assertEqual(len(failures), 1, shell.stderr)

    def test_a_malformed_file_is_ignored_once_and_replaced(self):
        cases = [
            ("not JSON", "{\"x\": 10, "),
            ("wrong type", json.dumps({"x": "10", "y": 0, "width": 1200, "height": 700, "maximized": False,
                                       "zoom": 1})),
            ("absurd size", json.dumps({"x": 10, "y": 10, "width": 900000, "height": 700, "maximized": False,
                                        "zoom": 1})),
        ]
        os.makedirs(os.path.dirname(state_path(self.home)), exist_ok=True)
        for name, text in cases:
            with self.subTest(name):
                with open(state_path(self.home), "w", encoding="utf-8") as f:
                    f.write(text)
                shell = self.start()
                g = shell.geometry()
                self.assertEqual((g.x, g.y, g.width, g.height), self.centred_default(self.display))
                lines = [line for line in shell.stderr.splitlines() if "window state" in line]
                self.assertEqual(len(lines), 1, shell.stderr)
                self.assertIn(state_path(self.home), lines[0])

                rect = (90, 60, 1150, 650)
                self.move_and_resize(shell, self.display, rect)
                self.assertEqual(saved_state(self.home),
                                 {"x": 90, "y": 60, "width": 1150, "height": 650, "maximized": False, "zoom": 1.0})
                self.end(shell)


if __name__ == "__main__":
    unittest.main()
