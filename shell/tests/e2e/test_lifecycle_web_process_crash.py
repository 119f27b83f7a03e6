"""The page comes back after its web process dies: the shell loads it again
with a working bridge in an unchanged window, and after three ends within a
minute shows its local "stopped unexpectedly" page instead."""

import os
import unittest

from mervo_e2e import START_URL, HarnessError, ShellTestCase, wait_until

NOTES_URL = "https://app.mervo.io/notes"
PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body><p>hosted</p></body></html>"
BRIDGE_CALL = "window.__MERVO_BRIDGE__.invoke('plugin:app|name')"


class CrashTestCase(ShellTestCase):
    def evaluate_in_new_page(self, script):
        """A poll of the page that died may still wait at the server and take
        one script down with it: ask again until the new page answers."""
        for attempt in range(3):
            try:
                return self.evaluate(script, timeout=8)
            except HarnessError as error:
                if "no page answered" not in str(error) or attempt == 2:
                    raise


class WebProcessCrashTest(CrashTestCase):
    def setUp(self):
        super().setUp()
        self.server.route(START_URL, PAGE)
        self.server.route(NOTES_URL, PAGE)
        self.shell = self.start_shell()
        self.shell.wait_viewable()
        self.loads = 1
        self.server.wait_for_page_loads(self.loads)

    def wait_for_next_load(self):
        self.loads += 1
        return self.server.wait_for_page_loads(self.loads, timeout=30)

    def test_the_shown_page_loads_again_with_its_bridge_in_an_unchanged_window(self):
        # The page shown is no longer the start address.
        self.evaluate("history.replaceState(null, '', '/notes')")
        before = self.shell.geometry()
        active_before = self.shell.is_active()

        self.shell.kill_web_process()
        self.assertEqual(self.wait_for_next_load().url, NOTES_URL)
        self.assertEqual(self.evaluate_in_new_page(BRIDGE_CALL), "Mervo")
        self.assertEqual(self.shell.geometry(), before)
        self.assertEqual(self.shell.is_active(), active_before)
        self.assertIn("ended (crashed); loading its page again", self.shell.stderr)
        self.assertEqual(self.shell.stderr.count("ended ("), 1, self.shell.stderr)

    def test_three_ends_within_a_minute_show_the_stopped_page_whose_button_brings_the_app_back(self):
        self.shell.kill_web_process()
        self.wait_for_next_load()
        self.shell.kill_web_process()
        self.wait_for_next_load()
        self.shell.kill_web_process()
        wait_until(lambda: "showing the stopped page" in self.shell.stderr, 20, 0.1, "the stopped page")
        self.screenshot("stopped")

        # The stopped page's button has the focus: Return presses it.
        wait_until(self.shell.is_active, 10, 0.1, "the window to be active")
        def press_until_loaded():
            self.display.key("Return")
            try:
                self.server.wait_for_page_loads(self.loads + 1, timeout=1)
                return True
            except Exception:
                return False
        wait_until(press_until_loaded, 20, 0.1, "the hosted app to come back")
        self.loads += 1
        self.assertEqual(self.server.page_loads[-1].url, START_URL)
        self.assertEqual(self.evaluate_in_new_page(BRIDGE_CALL), "Mervo")


# Calls of the open command that name an application wait in the test host's
# launcher while the hold file exists.
HELD_CALLS = 4
START_HELD_CALLS = f"""
for (let i = 0; i < {HELD_CALLS}; i += 1) {{
  window.__MERVO_BRIDGE__.invoke('plugin:shell|open', {{ path: 'https://example.test/held', with: 'Safari' }})
    .then(() => document.title = 'answered', () => document.title = 'refused');
}}
'started'"""
# Counts every answer the bridge hands to this page.
COUNT_REPLIES = """
window.__answers = 0;
document.addEventListener('mervo-ipc-reply', (event) => {
  // JSON answers arrive as texts "<id>\\0<JSON>", others as objects with an id.
  if (typeof event.detail === 'string' || (event.detail && event.detail.id !== undefined)) window.__answers += 1;
});
'counting'"""


class PendingCallAcrossCrashTest(CrashTestCase):
    def setUp(self):
        super().setUp()
        record = self.record_launches()
        self.hold = os.path.join(os.path.dirname(record), "hold")
        self.server.route(START_URL, PAGE)
        self.shell = self.start_shell("--record-launches", record, "--hold-launches-while", self.hold)
        self.shell.wait_viewable()
        self.server.wait_for_page_loads(1)

    def test_calls_pending_at_the_crash_never_answer_the_new_page(self):
        loads = 1
        # Twice: what one crash leaves behind must not reach a later page either.
        for cycle in range(1, 3):
            open(self.hold, "w").close()
            self.assertEqual(self.evaluate(START_HELD_CALLS), "started")
            # Those beyond the shell's worker threads wait in its queue.
            wait_until(lambda: len(self.launches()) > 2 * (cycle - 1) * HELD_CALLS, 20, 0.05,
                       "the held calls to reach the launcher")

            self.shell.kill_web_process()
            loads += 1
            self.server.wait_for_page_loads(loads, timeout=30)
            self.assertEqual(self.evaluate_in_new_page(COUNT_REPLIES), "counting")

            # The held calls end now and the shell answers them: into the
            # page that asked, which is gone.
            os.remove(self.hold)
            wait_until(lambda: len(self.launches()) == 2 * cycle * HELD_CALLS, 20, 0.05,
                       "the held calls to end")
            for _ in range(2):
                self.assertEqual(self.evaluate("window.__MERVO_BRIDGE__.invoke('plugin:app|name')"), "Mervo")
            self.assertEqual(self.evaluate("[window.__answers, document.title]"), [2, "Mervo test"])


if __name__ == "__main__":
    unittest.main()
