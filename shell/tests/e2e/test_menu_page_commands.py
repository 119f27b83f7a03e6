"""Menus, images and resources built by a hosted page through the bridge, in
the real engine: every item payload form read back, the failure texts, the
image group, and the rendered menus: a page menu set as the application
menu and chosen with real input (its id arrives on the item's channel), a
context menu popped up and chosen, and the shell's own menu restored. The
test host prints where each menu item is on screen (--report-menus)."""

import json
import unittest

from mervo_e2e import SHELL_MENU_TOP_LEVEL, START_URL, MenuReports, ShellTestCase, wait_until

PAGE = """<!doctype html><html><head><title>Mervo menus</title><style>
body { margin: 0; padding: 200px 40px; font: 16px sans-serif; }
</style></head><body><p>Menus built by the page.</p><script>
  // Every message of every menu channel, in arrival order.
  window.chosen = [];
  window.menuChannel = () => '__CHANNEL__:' + window.__MERVO_BRIDGE__.transformCallback((message) => {
    if (message && 'message' in message) window.chosen.push(message.message);
  });
  window.call = (command, args) => window.__MERVO_BRIDGE__.invoke(command, args)
    .then((value) => ({ ok: value }), (error) => ({ error }));
</script></body></html>"""

# The shell's own application menu, as F10 shows it.
SHELL_TOP_LEVEL = SHELL_MENU_TOP_LEVEL


class PageMenuTest(MenuReports, ShellTestCase):
    def start(self):
        self.server.route(START_URL, PAGE)
        shell = self.start_shell("--report-menus")
        self.server.wait_for_page_finished(1)
        shell.wait_viewable()
        self.display.xdotool("windowactivate", "--sync", str(shell.window()))
        return shell

    def call(self, command, args=None):
        """Calls command ("menu|new") and answers {ok: value} or {error: text}."""
        return self.evaluate(f"call({json.dumps('plugin:' + command)}, {json.dumps(args or {})})")

    def ok(self, command, args=None):
        outcome = self.call(command, args)
        self.assertIn("ok", outcome, (command, args, outcome))
        return outcome["ok"]

    def failure(self, command, args=None):
        outcome = self.call(command, args)
        self.assertIn("error", outcome, (command, args, outcome))
        return outcome["error"]

    def channel(self):
        return self.evaluate("menuChannel()")

    def wait_chosen(self, count):
        return wait_until(lambda: (lambda c: len(c) >= count and c)(self.evaluate("chosen")), 30,
                          message=f"{count} menu channel messages")

    def click(self, centre):
        x, y = centre
        self.display.move_pointer(x, y)
        self.display.click(x, y)

    def test_every_payload_form_reads_back(self):
        self.start()
        image = self.ok("image|new", {"rgba": [255, 0, 0, 255] * 4, "width": 2, "height": 2})
        earlier = self.ok("menu|new", {"kind": "MenuItem", "options": {"id": "earlier", "text": "Earlier"}})
        menu = self.ok("menu|new", {"kind": "Menu", "options": {"items": [
            [earlier[0], "MenuItem"],
            {"item": "Copy"},
            {"item": {"About": {"name": "Page App", "version": "1.2.3"}}, "text": "About the page"},
            {"id": "check", "text": "Checked", "checked": True, "icon": "Add", "accelerator": "CmdOrCtrl+Shift+C"},
            {"id": "icon", "text": "With icon", "icon": image, "enabled": False},
            {"id": "named", "text": "Named icon", "icon": "TrashFull"},
            {"id": "sub", "text": "More", "items": [{"id": "deep", "text": "Deep", "accelerator": "Alt+F4"}]},
            {"id": "plain", "text": "Plain", "accelerator": "CmdOrCtrl+R", "handler": self.channel()},
        ]}})
        self.assertEqual(len(menu), 2)
        rid = menu[0]
        items = self.ok("menu|items", {"rid": rid, "kind": "Menu"})
        self.assertEqual([[item[1], item[2]] for item in items], [
            ["earlier", "MenuItem"], [items[1][1], "Predefined"], [items[2][1], "Predefined"],
            ["check", "Check"], ["icon", "Icon"], ["named", "Icon"], ["sub", "Submenu"], ["plain", "MenuItem"]])
        self.assertEqual(items[0][0], earlier[0])
        texts = [self.ok("menu|text", {"rid": item[0], "kind": item[2]}) for item in items]
        self.assertEqual(texts, ["Earlier", "Copy", "About the page", "Checked", "With icon", "Named icon", "More",
                                 "Plain"])
        self.assertTrue(self.ok("menu|is_checked", {"rid": items[3][0]}))
        self.assertFalse(self.ok("menu|is_enabled", {"rid": items[4][0], "kind": "Icon"}))
        deep = self.ok("menu|get", {"rid": rid, "kind": "Menu", "id": "deep"})
        self.assertEqual(deep[1:], ["deep", "MenuItem"])
        self.assertEqual(self.ok("menu|text", {"rid": deep[0], "kind": "MenuItem"}), "Deep")
        self.assertIsNone(self.ok("menu|get", {"rid": rid, "kind": "Menu", "id": "absent"}))
        self.ok("menu|set_text", {"rid": deep[0], "kind": "MenuItem", "text": "Deeper"})
        self.ok("menu|set_checked", {"rid": items[3][0], "checked": False})
        self.assertEqual(self.ok("menu|text", {"rid": deep[0], "kind": "MenuItem"}), "Deeper")
        self.assertFalse(self.ok("menu|is_checked", {"rid": items[3][0]}))
        removed = self.ok("menu|remove_at", {"rid": rid, "kind": "Menu", "position": 0})
        self.assertEqual(removed, [earlier[0], "earlier", "MenuItem"])
        self.assertEqual(len(self.ok("menu|items", {"rid": rid, "kind": "Menu"})), 7)

    def test_failure_texts_leave_the_shell_running(self):
        shell = self.start()
        menu = self.ok("menu|new", {"kind": "Menu", "options": {"items": [{"text": "Plain"}]}})
        item = self.ok("menu|items", {"rid": menu[0], "kind": "Menu"})[0]
        cases = [
            (("menu|text", {"rid": menu[0], "kind": "Menu"}), "unexpected menu item kind"),
            (("menu|text", {"rid": 4242, "kind": "MenuItem"}), "The resource id 4242 is invalid."),
            (("menu|is_checked", {"rid": item[0]}), f"The resource id {item[0]} is invalid."),
            (("menu|set_accelerator", {"rid": item[0], "kind": "MenuItem", "accelerator": "CmdOrCtrl+Nope"}),
             'menu error: "Nope" is not a key name'),
            (("menu|new", {"kind": "MenuItem", "options": {"text": "x", "accelerator": "Ctrl+"}}),
             'menu error: "Ctrl+" has an empty part around a "+"'),
            (("menu|new", {"kind": "Predefined"}), "menu error: a Predefined item needs `item` in its options"),
            (("menu|set_icon", {"rid": item[0], "kind": "MenuItem", "icon": "Add"}), "unexpected menu item kind"),
            (("menu|new", {"kind": "Icon", "options": {"text": "x", "icon": "/usr/share/icon.png"}}),
             "expected RGBA image data, found a file path"),
            (("menu|new", {"kind": "Icon", "options": {"text": "x", "icon": [137, 80, 78, 71]}}),
             "expected RGBA image data, found raw bytes"),
            (("menu|popup", {"rid": menu[0], "kind": "Menu", "window": "elsewhere"}), "window not found"),
            (("tray|new", {}), "plugin tray not found"),
            (("image|from_path", {"path": "/etc/hostname"}), None),
        ]
        for (command, args), expected in cases:
            text = self.failure(command, args)
            if expected is None:
                self.assertTrue(text, (command, args))
            else:
                self.assertEqual(text, expected, (command, args))
        self.assertTrue(
            self.failure("menu|append", {"rid": menu[0], "kind": "Menu", "items": [{"nothing": 1}]}).startswith(
                "invalid args `items` for command `append`: data did not match any of the menu item forms"))
        # Still answering, still the same page.
        self.assertEqual(self.ok("menu|text", {"rid": item[0], "kind": "MenuItem"}), "Plain")
        self.assertEqual(len(self.server.page_loads), 1)
        self.assertIsNone(shell.process.poll())

    def test_images_and_closing_resources(self):
        self.start()
        image = self.ok("image|new", {"rgba": [1, 2, 3, 4], "width": 1, "height": 1})
        self.assertEqual(self.ok("image|rgba", {"rid": image}), [1, 2, 3, 4])
        self.assertEqual(self.ok("image|size", {"rid": image}), {"width": 1, "height": 1})
        self.assertIsNone(self.ok("resources|close", {"rid": image}))
        self.assertEqual(self.failure("resources|close", {"rid": image}), f"The resource id {image} is invalid.")
        self.assertEqual(self.failure("image|size", {"rid": image}), f"The resource id {image} is invalid.")
        menu = self.ok("menu|new", {"kind": "Menu"})
        self.assertEqual(self.failure("image|rgba", {"rid": menu[0]}), f"The resource id {menu[0]} is invalid.")
        self.assertIsNone(self.ok("resources|close", {"rid": menu[0]}))

    def test_page_menu_as_application_menu_chosen_by_pointer_then_restored(self):
        self.start()
        page_menu = self.ok("menu|new", {"kind": "Menu", "options": {"items": [
            {"id": "page-sub", "text": "Page", "items": [
                {"id": "page-item", "text": "Page Item", "handler": self.channel()},
                {"id": "reload", "text": "Page Reload", "handler": self.channel()},
            ]},
        ]}})
        # The answer is the shell's own menu, now a resource of this page.
        shell_menu = self.ok("menu|set_as_app_menu", {"rid": page_menu[0]})
        submenus = self.ok("menu|items", {"rid": shell_menu[0], "kind": "Menu"})
        self.assertEqual([self.ok("menu|text", {"rid": s[0], "kind": s[2]}) for s in submenus], SHELL_TOP_LEVEL)

        self.focus_page()
        mark = len(self.shown_menus())
        self.display.key("F10")
        self.wait_menu(mark, ["Page"])
        self.display.key("Right")
        centres = self.wait_menu(mark, ["Page Item", "Page Reload"])
        self.click(centres["Page Item"])
        self.assertEqual(self.wait_chosen(1), ["page-item"])

        # A page item with the id "reload" also reaches the shell's own
        # handler, which reloads the page.
        mark = len(self.shown_menus())
        self.display.key("F10")
        self.wait_menu(mark, ["Page"])
        self.display.key("Right")
        centres = self.wait_menu(mark, ["Page Item", "Page Reload"])
        self.click(centres["Page Reload"])
        self.server.wait_for_page_finished(2)

        # The reload released the old page's references; the application
        # kept its menu, which a default menu of the new page replaces and
        # answers.
        self.assertEqual(self.failure("menu|set_as_app_menu", {"rid": shell_menu[0]}),
                         f"The resource id {shell_menu[0]} is invalid.")
        default_menu = self.ok("menu|create_default")
        self.assertEqual(self.ok("menu|set_as_app_menu", {"rid": default_menu[0]})[1], page_menu[1])
        self.focus_page()
        mark = len(self.shown_menus())
        self.display.key("F10")
        self.wait_menu(mark, SHELL_TOP_LEVEL)
        self.display.key("Escape")

    def test_context_menu_pops_up_and_its_item_is_chosen(self):
        self.start()
        menu = self.ok("menu|new", {"kind": "Menu", "options": {"items": [
            {"id": "first", "text": "First", "handler": self.channel()},
            {"id": "second", "text": "Second", "handler": self.channel()},
        ]}})
        self.focus_page()
        mark = len(self.shown_menus())
        self.assertIsNone(self.ok("menu|popup", {"rid": menu[0], "kind": "Menu",
                                                 "at": {"Logical": {"x": 120, "y": 150}}}))
        centres = self.wait_menu(mark, ["First", "Second"])
        g = self.shell.geometry()
        self.assertLess(abs(centres["First"][0] - (g.x + 120)), 200)
        self.click(centres["Second"])
        self.assertEqual(self.wait_chosen(1), ["second"])

        # Without a position, at the pointer.
        mark = len(self.shown_menus())
        self.assertIsNone(self.ok("menu|popup", {"rid": menu[0], "kind": "Menu"}))
        centres = self.wait_menu(mark, ["First", "Second"])
        self.click(centres["First"])
        self.assertEqual(self.wait_chosen(2), ["second", "first"])
    def test_key_combinations_of_a_page_menu_choose_exactly_their_item(self):
        self.start()
        channel = self.channel()
        page_menu = self.ok("menu|new", {"kind": "Menu", "options": {"items": [
            {"id": "keys", "text": "Keys", "items": [
                {"id": "plain", "text": "Plain", "accelerator": "CmdOrCtrl+J", "handler": channel},
                {"id": "shifted", "text": "Shifted", "accelerator": "CmdOrCtrl+Shift+J", "handler": channel},
                {"id": "plus", "text": "Plus", "accelerator": "CmdOrCtrl+Plus", "handler": channel},
                {"id": "function", "text": "Function", "accelerator": "Alt+F5", "handler": channel},
                {"id": "off", "text": "Off", "accelerator": "CmdOrCtrl+U", "enabled": False,
                 "handler": channel},
            ]},
        ]}})
        self.ok("menu|set_as_app_menu", {"rid": page_menu[0]})
        self.focus_page()
        # ctrl+u reaches no item (disabled); a later key shows it did nothing.
        for keys, expected in (("ctrl+shift+j", ["shifted"]), ("ctrl+j", ["shifted", "plain"]),
                               ("ctrl+u", None), ("ctrl+plus", ["shifted", "plain", "plus"]),
                               ("alt+F5", ["shifted", "plain", "plus", "function"])):
            self.display.key(keys)
            if expected:
                self.assertEqual(self.wait_chosen(len(expected)), expected)


if __name__ == "__main__":
    unittest.main()
