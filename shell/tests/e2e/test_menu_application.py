"""The application menu with real keyboard and pointer input in the real
engine: its key combinations while the page has focus, its six submenus
opened from the keyboard (F10) and the menu button, items chosen with the
pointer, the About dialog, the documentation item (recorded by the test
host's launcher) and Quit. The test host prints where each menu item is on
screen once the menu is shown (--report-menus)."""

import unittest

from mervo_e2e import SHELL_MENU_TOP_LEVEL, START_URL, MenuReports, ShellTestCase, wait_until

# The page records every keydown it sees other than of a modifier key
# alone, in session storage too, which keeps them across reloads.
APP_PAGE = """<!doctype html><html><head><title>Mervo menu</title><style>
body { margin: 0; padding: 200px 40px; font: 16px sans-serif; }
</style></head><body><p id="text">Some text to select.</p><script>
  window.keys = [];
  document.addEventListener('keydown', (event) => {
    if (['Control', 'Shift', 'Alt', 'Meta'].includes(event.key)) return;
    const seen = { key: event.key, code: event.code, metaKey: event.metaKey, ctrlKey: event.ctrlKey,
                   shiftKey: event.shiftKey, altKey: event.altKey, bubbles: event.bubbles,
                   trusted: event.isTrusted };
    window.keys.push(seen);
    sessionStorage.keys = JSON.stringify(JSON.parse(sessionStorage.keys || '[]').concat([seen]));
  });
</script></body></html>"""

DOCS_URL = "https://docs.mervo.io/"

TOP_LEVEL = SHELL_MENU_TOP_LEVEL
SUBMENUS = {
    "Mervo": ["About Mervo", "Hide Mervo", "Show All", "Quit Mervo"],
    "File": ["Close Window"],
    "Edit": ["Undo", "Redo", "Cut", "Copy", "Paste", "Select All"],
    "View": ["Reload", "Force Reload", "Toggle Full Screen", "Toggle Developer Tools"],
    "Window": ["Minimize", "Zoom"],
    "Help": ["Search Mervo", "Mervo Docs"],
}

SEARCH_KEYDOWN = {"key": "k", "code": "", "metaKey": False, "ctrlKey": True, "shiftKey": False,
                  "altKey": False, "bubbles": True, "trusted": False}


class ApplicationMenuTest(MenuReports, ShellTestCase):
    def start(self):
        self.server.route(START_URL, APP_PAGE)
        self.server.route(DOCS_URL, "<!doctype html><title>Docs</title>")
        shell = self.start_shell("--record-launches", self.record_launches(), "--report-menus")
        self.server.wait_for_page_finished(1)
        shell.wait_viewable()
        self.display.xdotool("windowactivate", "--sync", str(shell.window()))
        self.focus_page()
        return shell

    def start_requests(self):
        return [r for r in self.server.requests if r.host == "app.mervo.io" and r.path == "/"]

    def open_from_keyboard(self, title):
        """F10, then down to the submenu and right into it; answers the
        submenu's item centres."""
        mark = len(self.shown_menus())
        self.display.key("F10")
        self.wait_menu(mark, TOP_LEVEL)
        for _ in range(TOP_LEVEL.index(title)):
            self.display.key("Down")
        self.display.key("Right")
        return self.wait_menu(mark, SUBMENUS[title])

    def choose(self, title, label):
        """Opens the submenu from the keyboard and clicks the item."""
        x, y = self.open_from_keyboard(title)[label]
        self.display.move_pointer(x, y)
        self.display.click(x, y)

    def test_reload_keys_reload_the_page_and_do_nothing_else(self):
        self.start()
        self.display.key("ctrl+r")
        self.server.wait_for_page_finished(2)
        self.focus_page()
        self.display.key("ctrl+shift+r")
        self.server.wait_for_page_finished(3)
        self.assertEqual(len(self.start_requests()), 3)
        self.assertEqual(len(self.server.page_loads), 3)
        # The page never saw the keys, and nothing else happened.
        self.assertEqual(self.evaluate("sessionStorage.keys || '[]'"), "[]")
        self.assertEqual(self.launches(), [])
        self.assertEqual(self.evaluate("location.href"), START_URL)

    def test_search_key_and_item_dispatch_one_keydown_each(self):
        self.start()
        self.display.key("ctrl+k")
        wait_until(lambda: self.evaluate("keys.length") >= 1, 30, message="the search keydown")
        self.choose("Help", "Search Mervo")
        wait_until(lambda: self.evaluate("keys.length") >= 2, 30, message="the second search keydown")
        # A later key proves nothing more was on its way.
        self.focus_page()
        self.display.key("x")
        wait_until(lambda: self.evaluate("keys.length") >= 3, 30, message="the plain key")
        keys = self.evaluate("keys")
        self.assertEqual(keys[:2], [SEARCH_KEYDOWN, SEARCH_KEYDOWN])
        self.assertEqual(keys[2]["key"], "x")
        self.assertEqual(len(keys), 3)

    def test_each_submenu_opens_from_the_keyboard(self):
        self.start()
        for title in SUBMENUS:
            closed = self.closed_menus()
            self.open_from_keyboard(title)
            # Back to the top level, then closed: both keys stay in the menu.
            self.display.key("Left")
            self.display.key("Escape")
            wait_until(lambda: self.closed_menus() > closed, 30, message="the menu closed")

    def test_the_menu_button_opens_the_menu_for_the_pointer(self):
        self.start()
        g = self.shell.geometry()
        mark = len(self.shown_menus())
        # The fourth floating button, beside close, minimise and maximise.
        self.display.click(g.x + 16 + 3 * 20 + 6, g.y + 30 + 6)
        x, y = self.wait_menu(mark, TOP_LEVEL)["View"]
        self.display.move_pointer(x, y)
        x, y = self.wait_menu(mark, SUBMENUS["View"])["Reload"]
        self.display.move_pointer(x, y)
        self.display.click(x, y)
        self.server.wait_for_page_finished(2)
        self.assertEqual(len(self.start_requests()), 2)

    def test_items_activate_by_pointer(self):
        shell = self.start()
        self.choose("View", "Force Reload")
        self.server.wait_for_page_finished(2)

        self.choose("Edit", "Select All")
        wait_until(lambda: self.evaluate("String(getSelection())").startswith("Some text"), 30,
                   message="the page's text selected")

        self.choose("Help", "Mervo Docs")
        wait_until(lambda: self.launches(), 30, message="the documentation launched")
        self.assertEqual(self.launches(), [{"target": DOCS_URL, "with": None}])

        self.choose("Mervo", "About Mervo")
        wait_until(lambda: self.about_reports(), 30, message="the About dialog")
        self.assertEqual(self.about_reports(), ["about-dialog Mervo|0.0.1"])
        dialogs = wait_until(lambda: self.display.find_windows("About Mervo", shell.process.pid), 30,
                             message="the About window")
        self.display.xdotool("windowclose", str(dialogs[0]))

        self.display.xdotool("windowactivate", "--sync", str(shell.window()))
        before = shell.geometry()
        self.choose("Window", "Zoom")
        shell.wait_geometry(lambda g: g.width > before.width)

    def test_standard_keys_act_on_the_window_and_the_page(self):
        shell = self.start()
        self.display.key("ctrl+a")
        wait_until(lambda: self.evaluate("String(getSelection())").startswith("Some text"), 30,
                   message="the page's text selected")
        screen = self.display.run("xdotool", "getdisplaygeometry").split()
        width, height = int(screen[0]), int(screen[1])
        before = shell.geometry()
        self.display.key("F11")
        shell.wait_geometry(lambda g: g.width == width and g.height == height)
        self.display.key("F11")
        shell.wait_geometry(lambda g: g.width == before.width and g.height == before.height)
        self.display.key("ctrl+m")
        shell.wait_hidden()

    def test_close_window_key_ends_the_process_with_status_0(self):
        shell = self.start()
        self.display.key("ctrl+w")
        self.assertEqual(shell.wait(30), 0)

    def test_quit_ends_the_process_with_status_0(self):
        shell = self.start()
        self.display.key("ctrl+q")
        self.assertEqual(shell.wait(30), 0)

    def test_quit_item_ends_the_process_with_status_0(self):
        shell = self.start()
        self.choose("Mervo", "Quit Mervo")
        self.assertEqual(shell.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
