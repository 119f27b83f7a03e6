"""Menus built by a hostile page, in the real engine: trees far deeper or
far larger (through shared items) than a menu can be are refused where they
are built and where they are attached, so that the application menu, which
outlives reloads, never holds the shell at a key press; and the website of
a page's About item opens only as the shell's open command would open it."""

import json
import unittest

from mervo_e2e import START_URL, MenuReports, ShellTestCase, wait_until

PAGE = """<!doctype html><html><head><title>Hostile menus</title><style>
body { margin: 0; padding: 200px 40px; font: 16px sans-serif; }
</style></head><body><p>Menus built by a hostile page.</p><script>
  window.call = (command, args) => window.__MERVO_BRIDGE__.invoke('plugin:' + command, args)
    .then((value) => ({ ok: value }), (error) => ({ error: String(error) }));
  // A call's outcome, or 'no reply' when none came within ms.
  window.withLimit = (promise, ms) => Promise.race([
    promise, new Promise((resolve) => setTimeout(() => resolve('no reply'), ms))]);
  // Builds submenus bottom up, each holding the one below `copies` times,
  // until a call is refused or `levels` are built; then the application
  // menu: a menu holding the deepest submenu that a menu may hold.
  window.buildUpward = async (levels, copies) => {
    const built = [];
    let refused = null;
    while (built.length < levels) {
      const below = built.length ? [built[built.length - 1], 'Submenu'] : null;
      const made = await call('menu|new', { kind: 'Submenu', options: {
        text: 'level ' + built.length, items: below ? Array(copies).fill(below) : [] } });
      if ('error' in made) { refused = made.error; break; }
      built.push(made.ok[0]);
    }
    let appMenu = null;
    for (let i = built.length - 1; i >= 0 && !appMenu; i -= 1) {
      const made = await call('menu|new', { kind: 'Menu', options: { items: [[built[i], 'Submenu']] } });
      if ('ok' in made) appMenu = { rid: made.ok[0], top: 'level ' + i };
    }
    const attached = await call('menu|set_as_app_menu', { rid: appMenu.rid });
    return { levels: built.length, refused, top: appMenu.top, attached: 'ok' in attached,
             bottom: built[0] };
  };
</script></body></html>"""

# About items of a page, each with a website, and whether the shell's open
# command opens that website.
ABOUT_WEBSITES = [
    ("Local", "file:///tmp/downloaded.desktop", False),
    ("Scheme", "steam://run/1", False),
    ("Web", "https://mervo.io/page-app", True),
]

TOO_DEEP = "menu error: menus may nest at most 64 levels deep"
TOO_MANY = ("menu error: a menu may have at most 10000 entries, counting an item once for every place it "
            "appears")


class HostileMenuTest(MenuReports, ShellTestCase):
    def start(self, *args):
        self.server.route(START_URL, PAGE)
        shell = self.start_shell("--report-menus", *args)
        self.server.wait_for_page_finished(1)
        shell.wait_viewable()
        self.display.xdotool("windowactivate", "--sync", str(shell.window()))
        return shell

    def call(self, command, args=None):
        """Calls command ("menu|new"): {ok: value} or {error: text}."""
        return self.evaluate(f"call({json.dumps(command)}, {json.dumps(args or {})})")

    def call_within_a_second(self, command, args=None):
        return self.evaluate(f"withLimit(call({json.dumps(command)}, {json.dumps(args or {})}), 1000)")

    def press_key_through_the_menu(self):
        """A key that no item takes: the shell looks it up in the application
        menu, then hands it to the page, which sees it."""
        self.focus_page()
        self.server.watch_page_events("keydown")
        count = self.server.page_event_count("keydown")
        self.display.key("x")
        self.server.wait_for_page_event("keydown", count + 1)

    def test_a_chain_of_a_hundred_thousand_submenus_stops_at_the_depth_bound(self):
        shell = self.start()
        outcome = self.evaluate("buildUpward(100000, 1)", timeout=600)
        # The 66th submenu would put 65 levels below itself; a menu may then
        # hold the 64th.
        self.assertEqual(outcome["refused"], TOO_DEEP)
        self.assertEqual(outcome["levels"], 65)
        self.assertEqual(outcome["top"], "level 63")
        self.assertTrue(outcome["attached"])

        self.press_key_through_the_menu()
        self.assertEqual(self.call_within_a_second("app|name"), {"ok": "Mervo"})
        # The application menu is the page's, and opens.
        mark = len(self.shown_menus())
        self.display.key("F10")
        self.wait_menu(mark, ["level 63"])
        self.display.key("Escape")
        self.assertIsNone(shell.process.poll())

    def test_forty_levels_each_holding_the_one_below_twice_stop_at_the_entry_bound(self):
        shell = self.start()
        outcome = self.evaluate("buildUpward(40, 2)", timeout=120)
        # Level k shows 2^(k+1) - 2 entries below itself: level 13 would show 16382.
        self.assertEqual(outcome["refused"], TOO_MANY)
        self.assertEqual(outcome["levels"], 13)
        self.assertTrue(outcome["attached"])
        self.press_key_through_the_menu()
        self.assertEqual(self.call_within_a_second("app|name"), {"ok": "Mervo"})

        # Growing the attached menu through its most shared submenu is refused
        # and leaves the submenu as it was, across a reload too.
        bottom = outcome["bottom"]
        grow = {"rid": bottom, "kind": "Submenu", "items": [{"text": "more"}]}
        self.assertEqual(self.call_within_a_second("menu|append", grow), {"error": TOO_MANY})
        self.assertEqual(self.call_within_a_second("menu|items", {"rid": bottom, "kind": "Submenu"}), {"ok": []})
        self.server.execute("location.reload()")
        self.server.wait_for_page_finished(2)
        self.press_key_through_the_menu()
        self.assertEqual(self.call_within_a_second("app|name"), {"ok": "Mervo"})
        self.assertIsNone(shell.process.poll())

    def test_the_website_of_a_page_about_item_opens_only_as_the_open_command_opens_it(self):
        shell = self.start("--record-launches", self.record_launches())
        items = [{"item": {"About": {"name": name, "version": "1", "website": website,
                                     "websiteLabel": "Website of " + name}}, "text": "About " + name}
                 for name, website, _ in ABOUT_WEBSITES]
        menu = self.call("menu|new", {"kind": "Menu", "options": {"items": [{"text": "Help", "items": items}]}})
        self.assertIn("ok", self.call("menu|set_as_app_menu", {"rid": menu["ok"][0]}))
        labels = ["About " + name for name, _, _ in ABOUT_WEBSITES]

        for name, website, opens in ABOUT_WEBSITES:
            self.display.xdotool("windowactivate", "--sync", str(shell.window()))
            self.focus_page()
            mark = len(self.shown_menus())
            self.display.key("F10")
            self.wait_menu(mark, ["Help"])
            self.display.key("Right")
            x, y = self.wait_menu(mark, labels)["About " + name]
            self.display.move_pointer(x, y)
            self.display.click(x, y)
            links = wait_until(lambda: self.about_dialog_links(f"about-dialog {name}|1"), 30,
                               message=f"the About dialog of {name}")
            x, y = links["Website of " + name]
            self.display.move_pointer(x, y)
            self.display.click(x, y)
            if opens:
                wait_until(lambda: self.launches(), 30, message=f"{website} launched")
            else:
                wait_until(lambda: f"mervo: the open rule refuses the link {website}" in shell.stderr, 30,
                           message=f"{website} refused")
            # The dialog, which took the click, closes on Escape.
            self.display.key("Escape")
            wait_until(lambda: not self.display.find_windows(f"About {name}", shell.process.pid), 30,
                       message=f"the About dialog of {name} closed")

        self.assertEqual(self.launches(), [{"target": "https://mervo.io/page-app", "with": None}])
        self.assertEqual(self.links_left_to_the_desktop(), [])
        # The open command decides alike.
        for _, website, opens in ABOUT_WEBSITES:
            outcome = self.call("shell|open", {"path": website})
            self.assertEqual("ok" in outcome, opens, (website, outcome))
        self.assertEqual(self.launches(), [{"target": "https://mervo.io/page-app", "with": None}] * 2)


if __name__ == "__main__":
    unittest.main()
