"""One shell per user session: a second start with a session bus hands over
to the running shell, which shows and focuses its window (also when the
second start has no display); without a session bus every start runs on its
own."""

import unittest

from mervo_e2e import START_URL, PrivateSessionBus, ShellTestCase, wait_until

APP_PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body><h1>Hosted</h1></body></html>"


class SingleInstanceTest(ShellTestCase):
    def start_minimised_on_a_bus(self):
        """A running shell on a private session bus, its window minimised;
        and the bus's environment."""
        bus = PrivateSessionBus(self).environment
        self.server.route(START_URL, APP_PAGE)
        first = self.start_shell(environment=bus)
        self.server.wait_for_page_loads(1)
        first.wait_viewable()
        self.display.xdotool("windowminimize", str(first.window()))
        wait_until(lambda: not first.is_viewable(), 10, 0.05, "the window to be minimised")
        return first, bus

    def test_a_second_start_brings_the_running_window_forward(self):
        first, bus = self.start_minimised_on_a_bus()

        second = self.start_shell(environment=bus)
        self.assertEqual(second.wait(30), 0)
        first.wait_viewable(timeout=10)
        wait_until(first.is_active, 10, 0.05, "the first window to be focused")
        self.assertIsNone(first.process.poll())

    def test_a_second_start_without_a_display_still_hands_over(self):
        first, bus = self.start_minimised_on_a_bus()

        second = self.start_shell(environment={**bus, "DISPLAY": ""})
        self.assertEqual(second.wait(30), 0)
        first.wait_viewable(timeout=10)
        self.assertIsNone(first.process.poll())

    def test_without_a_session_bus_every_start_runs_on_its_own(self):
        self.server.route(START_URL, APP_PAGE)
        first = self.start_shell()
        first.window()
        second = self.start_shell()
        second.window()
        self.assertNotEqual(first.window(), second.window())
        self.assertIsNone(first.process.poll())
        self.assertIsNone(second.process.poll())


if __name__ == "__main__":
    unittest.main()
