"""The main window is built hidden and shown by the first finished page load,
by any later finished load while hidden, or by the watchdog at 15 seconds."""

import time
import unittest

from mervo_e2e import START_URL, Response, ShellTestCase, wait_until

PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body><h1>Hosted page</h1>{extra}</body></html>"


class RevealTest(ShellTestCase):
    def test_started_load_keeps_window_hidden_until_load_finishes(self):
        # The document arrives at once but its image takes 3 s: the load has
        # started and committed, and only finishes with the image.
        self.server.route(START_URL, PAGE.format(extra='<img src="/slow.png">'))
        self.server.route("https://app.mervo.io/slow.png",
                          Response(b"", content_type="image/png", delay=3.0))
        shell = self.start_shell()

        self.server.wait_for_page_loads(1)
        self.assertFalse(shell.is_viewable(), "shown while the load was still running")
        self.assertTrue(self.evaluate("document.readyState !== 'complete'"))

        shell.wait_viewable(timeout=10)
        shown_at = shell.elapsed()
        self.assertGreater(shown_at, 2.5)
        self.assertLess(shown_at, 10)
        self.assertEqual(self.evaluate("document.readyState"), "complete")
        wait_until(shell.is_active, 5, message="the shown window to take focus")
        self.screenshot("shown")

    def test_watchdog_shows_window_at_15_seconds_when_site_unreachable(self):
        self.server.unreachable("app.mervo.io")
        shell = self.start_shell()
        # The watchdog starts when the window is built; the native window
        # exists from then on (hidden).
        shell.window()
        built_at = shell.elapsed()

        wait_until(lambda: shell.elapsed() >= built_at + 12, 20)
        self.assertFalse(shell.is_viewable(), "shown before the watchdog's 15 seconds")

        shell.wait_viewable(timeout=built_at + 17 - shell.elapsed())
        self.assertGreaterEqual(shell.elapsed(), built_at + 14.5)
        wait_until(shell.is_active, 3, message="the watchdog to focus the window")

    def test_window_hidden_later_is_shown_by_next_finished_load(self):
        self.server.route(START_URL, PAGE.format(extra=""))
        shell = self.start_shell()
        shell.window()
        built_at = shell.elapsed()
        shell.wait_viewable()
        # Past the watchdog, so only a page load can show the window again.
        wait_until(lambda: shell.elapsed() >= built_at + 16, 25)

        self.display.xdotool("windowunmap", "--sync", str(shell.window()))
        wait_until(lambda: not shell.is_viewable(), 5, message="the window to be hidden")
        time.sleep(0.5)
        self.assertFalse(shell.is_viewable())

        self.server.execute("location.reload()")
        self.server.wait_for_page_loads(2)
        shell.wait_viewable(timeout=10)
        wait_until(shell.is_active, 5, message="the shown window to take focus")


if __name__ == "__main__":
    unittest.main()
