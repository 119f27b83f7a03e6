"""Find in page with real keys in the real engine: Control+F opens the
shell's find bar (the test host reports it), the engine's find controller
counts and steps through the matches, Escape gives the focus back to the
page's field, and a page that takes Control+F itself keeps it."""

import subprocess
import unittest

from mervo_e2e import EVENT_TIMEOUT, START_URL, ShellTestCase, navigate, wait_until

# Five matches of "apple" in any case, each in its own element, after a
# field that comes first in the page (the search starts from it).
FIND_PAGE = """<!doctype html><html><head><title>Find</title><style>
body { margin: 0; padding: 120px 40px; font: 16px sans-serif; }
p { margin: 0 0 400px; }
</style></head><body>
<input id="field" autocomplete="off">
<p id="m1">apple</p><p id="m2">An Apple a day</p><p id="m3">APPLE</p>
<p id="m4">pineapple</p><p>pear</p><p id="m5">apples</p>
</body></html>"""

# A page with its own search while ownSearch holds: it cancels Control+F.
# It notes each key.
OWN_SEARCH_PAGE = """<!doctype html><html><head><title>Own search</title></head><body>
<input id="field" autocomplete="off"><p>apple</p>
<script>
  window.keys = [];
  window.ownSearch = true;
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Control') return;
    window.keys.push((event.ctrlKey ? 'ctrl+' : '') + event.key);
    if (window.ownSearch && event.ctrlKey && event.key === 'f') event.preventDefault();
  });
</script></body></html>"""

OTHER_URL = "https://app.mervo.io/other"
OTHER_PAGE = "<!doctype html><html><head><title>Other</title></head><body>apple</body></html>"

# The element holding the engine's selection: the match it went to.
SELECTED_MATCH = ("(() => { const s = getSelection(); if (!s.rangeCount) return null;"
                  " const n = s.getRangeAt(0).startContainer;"
                  " return (n.nodeType === 1 ? n : n.parentElement).id || null; })()")


class FindInPageTest(ShellTestCase):
    def start(self, page):
        self.server.route(START_URL, page)
        self.server.route(OTHER_URL, OTHER_PAGE)
        # No key repeats: on a loaded machine a late release would repeat a
        # key after its modifier was let go.
        subprocess.run(["xset", "r", "off"], env=self.display.env, check=True)
        shell = self.start_shell()
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        self.display.xdotool("windowactivate", "--sync", str(shell.window()))
        self.server.watch_page_events("keydown")
        return shell

    def report_lines(self, prefix):
        return [line for line in self.shell.stdout.splitlines() if line.startswith(prefix)]

    def next_report(self, prefix, after):
        """The first line starting with prefix after the first `after` such
        lines, once the test host has printed it."""
        lines = wait_until(lambda: self.report_lines(prefix)[after:] or None, EVENT_TIMEOUT,
                           message=f"a report line {prefix!r} after {after}")
        return lines[0]

    def wait_count(self, count, after):
        """Waits until the bar has shown count since the first `after` count lines."""
        wait_until(lambda: "find-count " + count in self.report_lines("find-count")[after:], EVENT_TIMEOUT,
                   message=f"the count {count!r} (shown: {self.report_lines('find-count')[after:]})")

    def wait_page_key(self, key, after):
        """Waits until the page has seen a keydown of key since the first `after` keydowns."""
        def seen():
            keydowns = [e for e in list(self.server.page_events) if e.type == "keydown"][after:]
            return any(e.details.get("key") == key for e in keydowns)
        wait_until(seen, EVENT_TIMEOUT, message=f"the page to see {key!r}")

    def press(self, keys, prefix):
        """Presses keys and answers the next report line starting with prefix."""
        seen = len(self.report_lines(prefix))
        self.display.key(keys)
        return self.next_report(prefix, seen)

    def focus_field(self):
        x, y = self.evaluate("(() => { const r = field.getBoundingClientRect();"
                             " return [r.left + 10, r.top + r.height / 2]; })()")
        g = self.shell.geometry()
        self.display.click(g.x + int(x), g.y + int(y))
        wait_until(lambda: self.evaluate("document.activeElement.id") == "field", EVENT_TIMEOUT,
                   message="the field to have the focus")

    def type_into_page(self, text):
        """Types text with real keys, each key seen by the page before the next."""
        for character in text:
            count = self.server.page_event_count("keydown")
            self.display.key(character)
            self.server.wait_for_page_event("keydown", count + 1)

    def test_find_counts_steps_and_gives_the_focus_back_to_the_field(self):
        self.start(FIND_PAGE)
        self.focus_field()
        self.type_into_page("ab")
        keydowns = self.server.page_event_count("keydown")
        self.assertEqual(self.press("ctrl+f", "find-bar"), "find-bar open GtkSearchEntry")
        # Page first, then the shell: the page saw the key and left it.
        self.wait_page_key("f", keydowns)

        seen = len(self.report_lines("find-count"))
        self.display.type_text("apple")
        self.wait_count("1 of 5", seen)
        wait_until(lambda: self.evaluate(SELECTED_MATCH) == "m1", EVENT_TIMEOUT, message="the first match")
        self.screenshot("find-bar")

        # Each key moves through the matches in the engine, wrapping around.
        for keys, count, match in [("Return", "2 of 5", "m2"), ("Return", "3 of 5", "m3"),
                                   ("shift+Return", "2 of 5", "m2"), ("shift+Return", "1 of 5", "m1"),
                                   ("shift+Return", "5 of 5", "m5"), ("F3", "1 of 5", "m1"),
                                   ("shift+F3", "5 of 5", "m5")]:
            with self.subTest(keys=keys, count=count):
                self.assertEqual(self.press(keys, "find-count"), "find-count " + count)
                wait_until(lambda match=match: self.evaluate(SELECTED_MATCH) == match, EVENT_TIMEOUT,
                           message=f"the engine at {match}")

        self.assertEqual(self.press("BackSpace", "find-count"), "find-count 1 of 5")  # "appl"
        self.assertEqual(self.press("z", "find-count"), "find-count No matches")
        # None of the find bar's typing reached the page.
        self.assertEqual(self.evaluate("field.value"), "ab")

        self.assertEqual(self.press("Escape", "find-bar"), "find-bar closed WebKitWebView")
        self.assertEqual(self.evaluate("document.activeElement.id"), "field")
        self.type_into_page("cd")
        self.assertEqual(self.evaluate("field.value"), "abcd")

    def test_reopened_bar_offers_its_last_text_and_a_new_page_closes_it(self):
        self.start(FIND_PAGE)
        self.focus_field()
        self.assertEqual(self.press("ctrl+f", "find-bar"), "find-bar open GtkSearchEntry")
        seen = len(self.report_lines("find-count"))
        self.display.type_text("apple")
        self.wait_count("1 of 5", seen)
        self.assertEqual(self.press("Return", "find-count"), "find-count 2 of 5")
        self.assertEqual(self.press("Escape", "find-bar"), "find-bar closed WebKitWebView")
        self.assertEqual(self.report_lines("find-count")[-1], "find-count ")

        # The last text comes back selected: Enter searches it again from the
        # first match, typing replaces it.
        self.assertEqual(self.press("ctrl+f", "find-bar"), "find-bar open GtkSearchEntry")
        self.assertEqual(self.press("Return", "find-count"), "find-count 1 of 5")
        self.assertEqual(self.press("Escape", "find-bar"), "find-bar closed WebKitWebView")
        # The field's caret is back and painted: the engine's last selection
        # change is behind us, which would take the primary selection and
        # with it the selection of the bar's text.
        wait_until(lambda: self.evaluate("getSelection().type") == "Caret", EVENT_TIMEOUT,
                   message="the field's caret")
        self.server.wait_for_painted("true")
        self.assertEqual(self.press("ctrl+f", "find-bar"), "find-bar open GtkSearchEntry")
        seen = len(self.report_lines("find-count"))
        self.display.type_text("pear")
        self.wait_count("1 of 1", seen)

        bar_reports = len(self.report_lines("find-bar"))
        navigate(self.server, OTHER_URL, 2)
        self.assertEqual(self.next_report("find-bar", bar_reports), "find-bar closed WebKitWebView")
        self.assertEqual(self.report_lines("find-count")[-1], "find-count ")

    def test_editing_keys_in_the_bar_edit_the_bar(self):
        self.start(FIND_PAGE)
        self.focus_field()
        # "zebra" onto the clipboard through the page's field, which is then emptied.
        self.type_into_page("zebra")
        for keys in ["ctrl+a", "ctrl+c", "BackSpace"]:
            count = self.server.page_event_count("keydown")
            self.display.key(keys)
            self.server.wait_for_page_event("keydown", count + 1)
        wait_until(lambda: self.evaluate("field.value") == "", EVENT_TIMEOUT, message="the field to empty")
        self.assertEqual(self.press("ctrl+f", "find-bar"), "find-bar open GtkSearchEntry")
        self.assertEqual(self.press("ctrl+v", "find-count"), "find-count No matches")
        self.assertEqual(self.evaluate("field.value"), "")

    def test_a_page_that_takes_control_f_keeps_it(self):
        self.start(OWN_SEARCH_PAGE)
        self.focus_field()
        keydowns = self.server.page_event_count("keydown")
        self.display.key("ctrl+f")
        self.wait_page_key("f", keydowns)
        # The next key still goes to the page's field: no bar took the focus.
        self.type_into_page("q")
        self.assertEqual(self.evaluate("[window.keys, field.value]"), [["ctrl+f", "q"], "q"])
        # Once the page leaves the key alone, the shell's bar opens: the first
        # bar the test host reports.
        self.evaluate("window.ownSearch = false")
        self.assertEqual(self.press("ctrl+f", "find-bar"), "find-bar open GtkSearchEntry")
        self.assertEqual(self.report_lines("find-bar"), ["find-bar open GtkSearchEntry"])
        self.assertEqual(self.evaluate("window.keys"), ["ctrl+f", "q", "ctrl+f"])


if __name__ == "__main__":
    unittest.main()
