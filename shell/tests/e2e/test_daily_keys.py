"""Keys of a day's work in the real engine, with real X input: undo and
redo in the page's fields and editors when the page leaves the keys alone,
Quit (Control+Q and the menu item) asking a page with unsaved work first
while the session's end does not, and the Search key as a page written for
every platform expects it on Linux."""

import signal
import unittest

from mervo_e2e import SHELL_MENU_TOP_LEVEL, START_URL, MenuReports, ShellTestCase, wait_until

# Every keydown other than of a modifier alone is recorded with whether
# the page cancelled it; every input event with its type and the edited
# element's text. A page's editor cancels Control+Z while `ownUndo` is set.
EDITING_PAGE = """<!doctype html><html><head><title>Mervo editing</title><style>
body { margin: 0; padding: 120px 40px; font: 16px sans-serif; }
#field, #editor { display: block; width: 400px; height: 32px; margin: 20px 0; border: 1px solid #888; }
</style></head><body>
<input id="field" autocomplete="off">
<div id="editor" contenteditable="true"></div>
<script>
  window.ownUndo = false;
  window.keys = [];
  window.inputs = [];
  document.addEventListener('keydown', (event) => {
    if (['Control', 'Shift', 'Alt', 'Meta'].includes(event.key)) return;
    if (window.ownUndo && event.ctrlKey && event.key.toLowerCase() === 'z') event.preventDefault();
    window.keys.push({ key: event.key, ctrlKey: event.ctrlKey, shiftKey: event.shiftKey,
                       cancelled: event.defaultPrevented });
  });
  document.addEventListener('input', (event) => {
    const target = event.target;
    window.inputs.push([event.inputType, target.id === 'field' ? target.value : target.textContent]);
  });
</script></body></html>"""

# A page with unsaved work asks before it is left, once the user has used it.
LEAVE_PAGE = """<!doctype html><html><head><title>Mervo unsaved</title><style>
body { margin: 0; padding: 200px 40px; font: 16px sans-serif; }
</style></head><body><p>Unsaved work.</p><script>
  window.unsaved = false;
  window.addEventListener('beforeunload', (event) => {
    if (!window.unsaved) return;
    event.preventDefault();
    event.returnValue = '';
  });
</script></body></html>"""

# A page written for every platform opens its search on the primary
# modifier with K: Command on macOS, Control elsewhere.
SEARCH_PAGE = """<!doctype html><html><head><title>Mervo search</title><style>
body { margin: 0; padding: 200px 40px; font: 16px sans-serif; }
</style></head><body><p>Search me.</p><script>
  window.keys = [];
  window.searches = 0;
  const mac = navigator.platform.startsWith('Mac');
  document.addEventListener('keydown', (event) => {
    if (['Control', 'Shift', 'Alt', 'Meta'].includes(event.key)) return;
    window.keys.push({ key: event.key, code: event.code, ctrlKey: event.ctrlKey, metaKey: event.metaKey,
                       shiftKey: event.shiftKey, altKey: event.altKey, bubbles: event.bubbles });
    if ((mac ? event.metaKey : event.ctrlKey) && event.key === 'k') window.searches += 1;
  });
</script></body></html>"""

APP_TITLE = "Mervo"


class DailyKeysTest(MenuReports, ShellTestCase):
    def start(self, page):
        self.server.route(START_URL, page)
        load = len(self.server.page_loads) + 1
        shell = self.start_shell("--report-menus")
        self.server.wait_for_page_finished(load)
        shell.wait_viewable()
        self.display.xdotool("windowactivate", "--sync", str(shell.window()))
        return shell

    def click_element(self, element_id):
        """A real click in the middle of the element; the page has seen it."""
        self.server.watch_page_events("mousedown")
        count = self.server.page_event_count("mousedown")
        x, y = self.evaluate(
            "(() => { const r = document.getElementById('%s').getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % element_id)
        g = self.shell.geometry()
        self.display.click(g.x + int(x), g.y + int(y))
        self.server.wait_for_page_event("mousedown", count + 1)

    def choose(self, title, items, label):
        """Opens the application menu's submenu from the keyboard (F10) and
        clicks the item."""
        mark = len(self.shown_menus())
        self.display.key("F10")
        self.wait_menu(mark, SHELL_MENU_TOP_LEVEL)
        for _ in range(SHELL_MENU_TOP_LEVEL.index(title)):
            self.display.key("Down")
        self.display.key("Right")
        x, y = self.wait_menu(mark, items)[label]
        self.display.move_pointer(x, y)
        self.display.click(x, y)

    def wait_keys(self, count):
        wait_until(lambda: self.evaluate("keys.length") >= count, 30, message=f"{count} keydowns in the page")

    def type_two_steps(self, element_id):
        """Types "one", then " two" as a second undo step: moving the
        caret ends the first typing."""
        self.click_element(element_id)
        self.display.type_text("one")
        self.display.key("Left", "Right")
        self.display.type_text(" two")
        wait_until(lambda: self.evaluate("inputs.length ? inputs[inputs.length - 1][1] : ''") == "one two", 30,
                   message="the typed text")
        return len(self.evaluate("inputs"))

    # --- Undo and redo ---

    def test_undo_and_redo_keys_edit_the_focused_field_or_editor(self):
        self.start(EDITING_PAGE)
        # Each key undoes or redoes one step, once: the menu's Undo and Redo
        # items, bound to the same keys, do not act as well.
        steps = [("ctrl+z", ["historyUndo", "one"]), ("ctrl+z", ["historyUndo", ""]),
                 ("ctrl+shift+z", ["historyRedo", "one"]), ("ctrl+y", ["historyRedo", "one two"]),
                 ("ctrl+z", ["historyUndo", "one"])]
        for element_id in ("field", "editor"):
            with self.subTest(element_id):
                typed = self.type_two_steps(element_id)
                keys = len(self.evaluate("keys"))
                for key, _ in steps:
                    self.display.key(key)
                # A later key proves nothing more was on its way.
                self.display.type_text("!")
                wait_until(lambda: len(self.evaluate("inputs")) >= typed + len(steps) + 1, 30,
                           message="the undo, redo and typed inputs")
                self.assertEqual(self.evaluate("inputs")[typed:],
                                 [step for _, step in steps] + [["insertText", "one!"]])
                # The page saw every key first and left it alone.
                seen = self.evaluate("keys")[keys:]
                self.assertEqual([(k["key"].lower(), k["shiftKey"], k["cancelled"]) for k in seen],
                                 [("z", False, False), ("z", False, False), ("z", True, False),
                                  ("y", False, False), ("z", False, False), ("!", True, False)])

    def test_a_page_editor_that_cancels_undo_keeps_the_key(self):
        self.start(EDITING_PAGE)
        self.evaluate("window.ownUndo = true")
        typed = self.type_two_steps("field")
        keys = len(self.evaluate("keys"))
        self.display.key("ctrl+z")
        self.display.type_text("!")
        wait_until(lambda: len(self.evaluate("inputs")) > typed, 30, message="the typed input")
        # The shell undid nothing: the text stays, and the page had the key.
        self.assertEqual(self.evaluate("inputs")[typed:], [["insertText", "one two!"]])
        seen = self.evaluate("keys")[keys:]
        self.assertEqual([(k["key"], k["ctrlKey"], k["cancelled"]) for k in seen],
                         [("z", True, True), ("!", False, False)])

    # --- Quit ---

    def quit_by_key(self):
        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.display.key("ctrl+q")

    def quit_by_item(self):
        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.choose("Mervo", ["About Mervo", "Hide Mervo", "Show All", "Quit Mervo"], "Quit Mervo")

    def dialogs(self):
        return [w for w in self.display.find_windows(APP_TITLE, self.shell.process.pid) if w != self.shell.window()]

    def answer_leave_question(self, key):
        wait_until(lambda: self.dialogs() or self.shell.process.poll() is not None, 30,
                   message="the question before leaving")
        self.assertIsNone(self.shell.process.poll(), "the shell ended without asking the page")
        dialog = self.dialogs()[0]
        self.display.xdotool("windowactivate", "--sync", str(dialog))
        self.display.key(key)

    def check_quit_asks_a_page_with_unsaved_work(self, quit):
        shell = self.start(LEAVE_PAGE)
        self.focus_page()  # the page asks only once the user has used it
        self.evaluate("window.unsaved = true")

        quit()
        self.answer_leave_question("Escape")  # Stay
        wait_until(lambda: not self.dialogs(), 30, message="the question to go")
        # The shell goes on: it answers a call, and the page is as it was.
        self.assertEqual(self.evaluate("window.__MERVO_BRIDGE__.invoke('plugin:app|name')"), "Mervo")
        self.assertTrue(shell.is_viewable())
        self.assertEqual(self.evaluate("[location.href, window.unsaved]"), [START_URL, True])

        quit()
        self.answer_leave_question("alt+l")  # Leave
        self.assertEqual(shell.wait(30), 0)

    def test_quit_key_asks_a_page_with_unsaved_work(self):
        self.check_quit_asks_a_page_with_unsaved_work(self.quit_by_key)

    def test_quit_item_asks_a_page_with_unsaved_work(self):
        self.check_quit_asks_a_page_with_unsaved_work(self.quit_by_item)

    def test_the_session_end_does_not_ask(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                shell = self.start(LEAVE_PAGE)
                self.focus_page()
                self.evaluate("window.unsaved = true")
                shell.send_signal(number)
                self.assertEqual(shell.wait(30), 0)

    # --- Search ---

    def test_search_key_and_item_give_the_linux_primary_modifier(self):
        self.start(SEARCH_PAGE)
        self.focus_page()
        self.display.key("ctrl+k")
        self.wait_keys(1)
        self.choose("Help", ["Search Mervo", "Mervo Docs"], "Search Mervo")
        self.wait_keys(2)
        # A later key proves nothing more was on its way.
        self.focus_page()
        self.display.key("x")
        self.wait_keys(3)
        search = {"key": "k", "code": "", "ctrlKey": True, "metaKey": False, "shiftKey": False, "altKey": False,
                  "bubbles": True}
        keys = self.evaluate("keys")
        self.assertEqual(keys[:2], [search, search])
        self.assertEqual(keys[2]["key"], "x")
        self.assertEqual(len(keys), 3)
        self.assertEqual(self.evaluate("searches"), 2)


if __name__ == "__main__":
    unittest.main()
