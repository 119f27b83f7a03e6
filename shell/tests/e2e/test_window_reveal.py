"""The main window is built hidden and shown by the first finished page load,
by any later finished load while hidden, or by the watchdog at 15 seconds."""

import time
import unittest

from mervo_e2e import START_URL, Response, ShellTestCase

PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body><h1>Hosted page</h1>{extra}</body></html>"
IMAGE_URL = "https://app.mervo.io/slow.png"


class RevealTest(ShellTestCase):
    def maps_of_main_window(self, after=0):
        return self.display.events.events(lambda e: e.kind == "map" and e.window == self.shell.window(), after)

    def test_started_load_keeps_window_hidden_until_load_finishes(self):
        # The document arrives at once but its image is held: the load has
        # started and committed, and only finishes once the image is let go.
        self.server.route(START_URL, PAGE.format(extra='<img src="/slow.png">'))
        image = self.server.hold(IMAGE_URL, Response(b"", content_type="image/png"))
        shell = self.start_shell()

        self.server.wait_for_page_loads(1)
        self.server.wait_for_request(IMAGE_URL)
        self.assertTrue(self.evaluate("document.readyState !== 'complete'"))
        self.assertFalse(shell.is_viewable(), "shown while the load was still running")
        self.assertEqual(self.maps_of_main_window(), [], "shown while the load was still running")

        image.open()
        shell.wait_viewable()
        self.assertEqual(self.evaluate("document.readyState"), "complete")
        shell.wait_active()
        self.screenshot("shown")

    def test_watchdog_shows_window_at_15_seconds_when_site_does_not_answer(self):
        # A site that cannot be reached shows the offline page at once; one
        # that takes the request and never answers leaves only the watchdog.
        self.server.hold(START_URL, PAGE.format(extra=""))
        shell = self.start_shell()
        # The watchdog starts when the window is built; the native window
        # exists from then on (hidden), and the X server logged its creation.
        built_at = shell.created_at()

        # The behaviour under test is a delay: look at 12 seconds.
        time.sleep(max(0.0, built_at + 12 - time.monotonic()))
        self.assertFalse(shell.is_viewable(), "shown before the watchdog's 15 seconds")

        shown_at = shell.mapped_at(timeout=built_at + 30 - time.monotonic())
        self.assertGreaterEqual(shown_at - built_at, 14.5, "shown before the watchdog's 15 seconds")
        self.assertLess(shown_at - built_at, 17, "shown well after the watchdog's 15 seconds")
        shell.wait_viewable()
        shell.wait_active()

    def test_window_hidden_later_is_shown_by_next_finished_load(self):
        self.server.route(START_URL, PAGE.format(extra=""))
        shell = self.start_shell()
        built_at = shell.created_at()
        shell.wait_viewable()
        # Past the watchdog, so only a page load can show the window again.
        time.sleep(max(0.0, built_at + 16 - time.monotonic()))

        mark = self.display.mark()
        self.display.xdotool("windowunmap", "--sync", str(shell.window()))
        shell.wait_hidden()
        # A call through the bridge is answered by the shell's main loop,
        # which has seen the unmap by then: nothing there showed the window.
        self.assertEqual(self.evaluate("window.__MERVO_BRIDGE__.invoke('plugin:app|name')"), "Mervo")
        self.assertFalse(shell.is_viewable())
        self.assertEqual(self.maps_of_main_window(mark), [], "shown again without a load")

        self.server.execute("location.reload()")
        self.server.wait_for_page_loads(2)
        shell.wait_viewable()
        shell.wait_active()


if __name__ == "__main__":
    unittest.main()
