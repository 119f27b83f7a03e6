"""Permission prompts for the camera, the microphone, the location and the
clipboard, and the capture indicator, in the real engine with its mock
camera and microphone (the test host turns them on).

The test host prints the prompt ("permission-prompt-button X Y W H LABEL"
per button once drawn, then "permission-prompt TEXT";
"permission-prompt-closed") and the indicator ("capture-indicator shown
TEXT", "capture-indicator hidden"). Pages report each call's outcome to
/__report as [label, "ok", result] or [label, error name]."""

import unittest

from mervo_e2e import START_URL, ShellTestCase, navigate, wait_until

APP = "https://app.mervo.io"
FOREIGN_PAGE = "https://evil.test/page.html"
FRAME_URL = "https://evil.test/frame.html"
CALL_TEXT = "https://app.mervo.io wants to use your camera and microphone"

# The outcome of call() (a promise) reaches the harness as a report.
ASK_SCRIPT = """
window.streams = [];
window.report = (value) => fetch("/__report", { method: "POST", body: JSON.stringify(value) });
window.ask = (label, call) => call().then((result) => report([label, "ok", result]),
                                          (error) => report([label, error.name || "code " + error.code]));
window.media = (constraints) => navigator.mediaDevices.getUserMedia(constraints).then((stream) => {
  streams.push(stream);
  return stream.getTracks().map((track) => track.kind + " " + track.readyState).sort();
});
window.stopAll = () => { for (const stream of streams) for (const track of stream.getTracks()) track.stop(); };
"""
PAGE = "<!doctype html><html><head><title>Mervo test</title><script>%s</script></head><body>%s</body></html>"
# A click anywhere runs window.onPress, for calls that need the user's gesture.
APP_PAGE = PAGE % (ASK_SCRIPT, """<button id="press" style="position:fixed;inset:0;width:100%;height:100%"
  onclick="window.onPress && onPress()">App</button>""")

# Frames of another origin that ask for the camera and microphone as they
# load: one that the top page lets ask (allow=), one that it does not.
FRAME_PAGE = PAGE % (ASK_SCRIPT, """<script>
  ask(location.hash.slice(1), () => media({ video: true, audio: true }));
</script>""")
FRAMED_APP_PAGE = PAGE % (ASK_SCRIPT, f"""
<iframe src="{FRAME_URL}#allowed-frame" allow="camera; microphone"></iframe>
<iframe src="{FRAME_URL}#plain-frame"></iframe>""")

CALL = "ask('call', () => media({ video: true, audio: true }))"
# Whether each device the page may list has its name.
DEVICES = "ask('devices', () => navigator.mediaDevices.enumerateDevices().then((all) => all.map((d) => d.label !== '')))"


class PermissionPromptTest(ShellTestCase):
    def prompts(self):
        return [line[len("permission-prompt "):] for line in self.shell.stdout.splitlines()
                if line.startswith("permission-prompt ")]

    def lines(self, prefix):
        return [line for line in self.shell.stdout.splitlines() if line.startswith(prefix)]

    def wait_for_prompt(self, count):
        wait_until(lambda: len(self.prompts()) >= count, 30, message=f"permission prompt #{count}")
        return self.prompts()[count - 1]

    def wait_for_lines(self, line, count):
        wait_until(lambda: self.shell.stdout.splitlines().count(line) >= count, 30,
                   message=f"{line!r} #{count}")

    def click_button(self, label):
        """Clicks the button of the prompt shown last (its label without the mnemonic mark)."""
        places = {}
        for line in self.lines("permission-prompt-button "):
            _, x, y, width, height, text = line.split(" ", 5)
            places[text.replace("_", "")] = (int(x) + int(width) // 2, int(y) + int(height) // 2)
        self.display.click(*places[label])

    def start(self, *args, page=APP_PAGE):
        self.server.route(START_URL, page)
        shell = self.start_shell(*args)
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        return shell

    def test_allow_gives_live_tracks_remembered_and_shown_while_they_are_live(self):
        self.start()
        # Device names come only with a granted camera or microphone.
        self.server.execute(DEVICES)
        label, outcome, named = self.server.wait_for_report(1)
        self.assertEqual((label, outcome, any(named)), ("devices", "ok", False))
        self.server.execute(CALL)
        self.assertEqual(self.wait_for_prompt(1), CALL_TEXT)
        self.click_button("Allow")
        self.assertEqual(self.server.wait_for_report(2), ["call", "ok", ["audio live", "video live"]])
        self.server.execute(DEVICES)
        label, outcome, named = self.server.wait_for_report(3)
        self.assertEqual((label, outcome, bool(named) and all(named)), ("devices", "ok", True))
        self.wait_for_lines("permission-prompt-closed", 1)
        wait_until(lambda: "capture-indicator shown Camera and microphone in use" in self.lines("capture-indicator "),
                   30, message="the indicator")
        # Remembered for the run: no second question.
        self.server.execute("ask('again', () => media({ video: true }))")
        self.assertEqual(self.server.wait_for_report(4), ["again", "ok", ["video live"]])
        self.assertEqual(len(self.prompts()), 1)
        # The indicator goes once every track has stopped.
        self.server.execute("stopAll()")
        self.wait_for_lines("capture-indicator hidden", 1)
        self.assertEqual(self.lines("capture-indicator ")[-1], "capture-indicator hidden")

    def test_deny_rejects_and_is_remembered(self):
        self.start()
        self.server.execute(CALL)
        self.assertEqual(self.wait_for_prompt(1), CALL_TEXT)
        self.click_button("Deny")
        self.assertEqual(self.server.wait_for_report(1), ["call", "NotAllowedError"])
        self.server.execute("ask('again', () => media({ audio: true }))")
        self.assertEqual(self.server.wait_for_report(2), ["again", "NotAllowedError"])
        # Also for the next document of the origin.
        self.server.execute("location.reload()")
        self.server.wait_for_page_loads(2)
        self.server.execute(CALL)
        self.assertEqual(self.server.wait_for_report(3), ["call", "NotAllowedError"])
        self.assertEqual(len(self.prompts()), 1)
        self.assertEqual(self.lines("capture-indicator "), [])

    def click_page(self, script):
        """Runs script from a click in the page: calls that need the user's gesture."""
        self.server.evaluate(f"window.onPress = () => {script}; true")
        g = self.shell.geometry()
        self.display.click(g.x + g.width // 2, g.y + g.height // 2)

    def test_the_keyboard_answers_alt_d_denies_alt_a_allows(self):
        self.start()
        self.server.execute(CALL)
        self.assertEqual(self.wait_for_prompt(1), CALL_TEXT)
        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.display.key("alt+d")
        self.assertEqual(self.server.wait_for_report(1), ["call", "NotAllowedError"])
        self.server.execute("ask('location', () => new Promise((ok, fail) => "
                            "navigator.geolocation.getCurrentPosition(ok, fail)))")
        self.assertEqual(self.wait_for_prompt(2), "https://app.mervo.io wants to know your location")
        self.display.key("alt+a")
        # Allowed: whatever the machine knows of its place, not a refusal.
        label, *outcome = self.server.wait_for_report(2)
        self.assertEqual(label, "location")
        self.assertNotEqual(outcome, ["code 1"])

    def test_location_clipboard_and_screen_are_asked_about_and_denied(self):
        # Reading the clipboard and sharing the screen need a click; while
        # the clipboard's question is up the engine's page waits.
        cases = [
            ("location", "() => new Promise((ok, fail) => navigator.geolocation.getCurrentPosition(ok, fail))",
             False, "https://app.mervo.io wants to know your location", "code 1"),
            ("clipboard", "() => navigator.clipboard.readText()", True,
             "https://app.mervo.io wants to see what you copied to the clipboard", "NotAllowedError"),
            ("screen", "() => navigator.mediaDevices.getDisplayMedia({ video: true })", True,
             "https://app.mervo.io wants to share your screen", "NotAllowedError"),
        ]
        self.start()
        for number, (label, call, needs_click, text, error) in enumerate(cases, start=1):
            with self.subTest(label=label):
                if needs_click:
                    self.click_page(f"ask({label!r}, {call})")
                else:
                    self.server.execute(f"ask({label!r}, {call})")
                self.assertEqual(self.wait_for_prompt(number), text)
                self.click_button("Deny")
                self.assertEqual(self.server.wait_for_report(number), [label, error])

    def test_a_shared_screen_is_shown_until_its_track_stops(self):
        self.start()
        self.click_page("ask('screen', () => navigator.mediaDevices.getDisplayMedia({ video: true })"
                        ".then((stream) => { streams.push(stream); return stream.getTracks().map((t) => t.kind); }))")
        self.assertEqual(self.wait_for_prompt(1), "https://app.mervo.io wants to share your screen")
        self.click_button("Allow")
        self.assertEqual(self.server.wait_for_report(1), ["screen", "ok", ["video"]])
        self.wait_for_lines("capture-indicator shown Screen in use", 1)
        self.server.execute("stopAll()")
        self.wait_for_lines("capture-indicator hidden", 1)

    def test_a_foreign_frame_is_denied_without_a_prompt(self):
        self.server.route(FRAME_URL, FRAME_PAGE)
        self.start(page=FRAMED_APP_PAGE)
        outcomes = [self.server.wait_for_report(1), self.server.wait_for_report(2)]
        self.assertCountEqual(outcomes, [["allowed-frame", "NotAllowedError"], ["plain-frame", "NotAllowedError"]])
        # The first prompt is the top page's own.
        self.server.execute(CALL)
        self.assertEqual(self.wait_for_prompt(1), CALL_TEXT)
        self.assertEqual(len(self.prompts()), 1)

    def test_a_foreign_top_page_is_denied_without_a_prompt(self):
        self.server.route(FOREIGN_PAGE, APP_PAGE)
        self.start()
        navigate(self.server, FOREIGN_PAGE, 2)
        self.server.execute(CALL)
        self.assertEqual(self.server.wait_for_report(1), ["call", "NotAllowedError"])
        self.assertEqual(self.prompts(), [])
        # Back on the app, its own page is asked.
        navigate(self.server, START_URL, 3)
        self.server.execute(CALL)
        self.assertEqual(self.wait_for_prompt(1), CALL_TEXT)

    def test_a_page_that_goes_away_takes_its_prompt_with_it(self):
        # Each way leaves a new page of the app (the shell reloads after its
        # web process has ended).
        ways = [("a new document", lambda: self.server.execute("location.reload()")),
                ("the web process ends", lambda: self.shell.kill_web_process())]
        self.start()
        for number, (way, go_away) in enumerate(ways, start=1):
            with self.subTest(way=way):
                self.server.execute(CALL)
                self.assertEqual(self.wait_for_prompt(number), CALL_TEXT)
                go_away()
                self.server.wait_for_page_loads(number + 1)
                self.wait_for_lines("permission-prompt-closed", number)
        # Nothing was remembered: the new page is asked again.
        self.server.execute(CALL)
        self.assertEqual(self.wait_for_prompt(len(ways) + 1), CALL_TEXT)
        self.click_button("Allow")
        self.assertEqual(self.server.wait_for_report(1), ["call", "ok", ["audio live", "video live"]])

    def test_requests_at_once_are_asked_about_in_turn(self):
        location_text = "https://app.mervo.io wants to know your location"
        answers = {CALL_TEXT: "Allow", location_text: "Deny"}
        self.start()
        self.server.execute(CALL + "; ask('location', () => new Promise((ok, fail) => "
                            "navigator.geolocation.getCurrentPosition(ok, fail)))")
        # Whichever request the engine passes on first is asked about first.
        first = self.wait_for_prompt(1)
        self.click_button(answers[first])
        second = self.wait_for_prompt(2)
        self.click_button(answers[second])
        self.assertCountEqual([first, second], [CALL_TEXT, location_text])
        self.assertCountEqual([self.server.wait_for_report(1), self.server.wait_for_report(2)],
                              [["call", "ok", ["audio live", "video live"]], ["location", "code 1"]])
        # One question at a time: the second came after the first had gone.
        self.wait_for_lines("permission-prompt-closed", 2)
        shown = [line for line in self.shell.stdout.splitlines()
                 if line.startswith("permission-prompt ") or line == "permission-prompt-closed"]
        self.assertEqual(shown, ["permission-prompt " + first, "permission-prompt-closed",
                                 "permission-prompt " + second, "permission-prompt-closed"])

    def test_closing_the_window_with_a_prompt_up_ends_the_shell(self):
        self.start()
        self.server.execute(CALL)
        self.assertEqual(self.wait_for_prompt(1), CALL_TEXT)
        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.display.key("alt+F4")
        self.assertEqual(self.shell.wait(30), 0)

    def test_an_unanswered_prompt_is_denied(self):
        self.start("--permission-timeout", "1")
        self.server.execute(CALL)
        self.assertEqual(self.wait_for_prompt(1), CALL_TEXT)
        self.assertEqual(self.server.wait_for_report(1), ["call", "NotAllowedError"])
        self.wait_for_lines("permission-prompt-closed", 1)
        # Not an answer of the user's: the origin's next page is asked again.
        self.server.execute("location.reload()")
        self.server.wait_for_page_loads(2)
        self.server.execute(CALL)
        self.assertEqual(self.wait_for_prompt(2), CALL_TEXT)


if __name__ == "__main__":
    unittest.main()
