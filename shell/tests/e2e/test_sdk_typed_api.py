"""The page developers' package (sdk/js) in the real engine: a hosted page
imports the built module from the test server and runs a table of calls of
every group; each outcome matches what the same call made by hand through
the bridge answers. Also images, menus and resources, a context menu chosen
with real input whose choice arrives on the item's channel, page events and
the window's own events, a link handed to the launcher, and the refusals
that a page of a host without grants gets."""

import json
import os
import unittest

from mervo_e2e import (SHELL_MENU_TOP_LEVEL, START_URL, HarnessError, MenuReports, Response, ShellTestCase, navigate,
                       wait_until)

FOREIGN_URL = "https://app.mervo.io.evil.test/"

PAGE = """<!doctype html><html><head><title>Mervo package</title>
<style>body { margin: 0; padding: 200px 40px; font: 16px sans-serif; }</style>
<script type="module">
  import * as mervo from "/sdk/index.js";
  window.mervo = mervo;
</script>
<script>
  // What a call of the package gave: a value, nothing (its functions that
  // answer nothing resolve with undefined where the shell answers null), or
  // the error with what it says about the call.
  window.settle = (promise) => promise.then(
    (value) => (value === undefined ? { nothing: true } : { ok: value }),
    (error) => ({ error: { name: error.name, message: error.message, command: error.command, kind: error.kind,
                           isError: error instanceof Error, isCallError: error instanceof window.mervo.CallError } }));
  // The same call made by hand.
  window.byHand = (command, payload) => window.__MERVO_BRIDGE__.invoke(command, payload)
    .then((value) => ({ ok: value }), (error) => ({ error }));
</script></head><body><p>The package, in the shell.</p></body></html>"""

# [the package's call, the command, the payload of the call by hand]
CALLS = [
    ("mervo.app.name()", "plugin:app|name", {}),
    ("mervo.app.version()", "plugin:app|version", {}),
    ("mervo.app.identifier()", "plugin:app|identifier", {}),
    ("mervo.app.shellVersion()", "plugin:app|mervo_version", {}),
    ("mervo.app.bundleType()", "plugin:app|bundle_type", {}),
    ("mervo.app.supportsMultipleWindows()", "plugin:app|supports_multiple_windows", {}),
    ("mervo.window.labels()", "plugin:window|get_all_windows", {}),
    ("mervo.window.title()", "plugin:window|title", {}),
    ("mervo.window.title('main')", "plugin:window|title", {"label": "main"}),
    ("mervo.window.title('other')", "plugin:window|title", {"label": "other"}),
    ("mervo.window.theme()", "plugin:window|theme", {}),
    ("mervo.window.scaleFactor()", "plugin:window|scale_factor", {}),
    ("mervo.window.innerSize()", "plugin:window|inner_size", {}),
    ("mervo.window.outerSize('main')", "plugin:window|outer_size", {"label": "main"}),
    ("mervo.window.innerPosition()", "plugin:window|inner_position", {}),
    ("mervo.window.outerPosition()", "plugin:window|outer_position", {}),
    ("mervo.window.isMaximized()", "plugin:window|is_maximized", {}),
    ("mervo.window.isMinimized()", "plugin:window|is_minimized", {}),
    ("mervo.window.isFullscreen()", "plugin:window|is_fullscreen", {}),
    ("mervo.window.isVisible()", "plugin:window|is_visible", {}),
    ("mervo.window.isDecorated()", "plugin:window|is_decorated", {}),
    ("mervo.window.isResizable()", "plugin:window|is_resizable", {}),
    ("mervo.window.isClosable()", "plugin:window|is_closable", {}),
    ("mervo.window.isAlwaysOnTop()", "plugin:window|is_always_on_top", {}),
    ("mervo.window.currentMonitor()", "plugin:window|current_monitor", {}),
    ("mervo.window.primaryMonitor()", "plugin:window|primary_monitor", {}),
    ("mervo.window.availableMonitors()", "plugin:window|available_monitors", {}),
    ("mervo.window.monitorFromPoint(10, 10)", "plugin:window|monitor_from_point", {"x": 10, "y": 10}),
    ("mervo.window.monitorFromPoint(100000, 100000)", "plugin:window|monitor_from_point", {"x": 100000, "y": 100000}),
    ("mervo.window.cursorPosition()", "plugin:window|cursor_position", {}),
    ("mervo.window.focus()", "plugin:window|set_focus", {}),
    ("mervo.webview.all()", "plugin:webview|get_all_webviews", {}),
    ("mervo.webview.position()", "plugin:webview|webview_position", {}),
    ("mervo.webview.size()", "plugin:webview|webview_size", {}),
    ("mervo.webview.size('other')", "plugin:webview|webview_size", {"label": "other"}),
    ("mervo.path.resolveDirectory(mervo.StandardDirectory.Home)", "plugin:path|resolve_directory", {"directory": 21}),
    ("mervo.path.resolveDirectory(mervo.StandardDirectory.Resource, '../x')", "plugin:path|resolve_directory",
     {"directory": 11, "path": "../x"}),
    ("mervo.path.resolveDirectory(mervo.StandardDirectory.AppData, '/etc')", "plugin:path|resolve_directory",
     {"directory": 14, "path": "/etc"}),
    ("mervo.path.join('a', 'b')", "plugin:path|join", {"paths": ["a", "b"]}),
    ("mervo.path.join()", "plugin:path|join", {"paths": []}),
    ("mervo.path.normalize('a/./b/../c/')", "plugin:path|normalize", {"path": "a/./b/../c/"}),
    ("mervo.path.resolve('/tmp', 'x')", "plugin:path|resolve", {"paths": ["/tmp", "x"]}),
    ("mervo.path.dirname('a')", "plugin:path|dirname", {"path": "a"}),
    ("mervo.path.dirname('/')", "plugin:path|dirname", {"path": "/"}),
    ("mervo.path.extname('archive.tar.gz')", "plugin:path|extname", {"path": "archive.tar.gz"}),
    ("mervo.path.extname('.bashrc')", "plugin:path|extname", {"path": ".bashrc"}),
    ("mervo.path.basename('/x/report.pdf', '.pdf')", "plugin:path|basename", {"path": "/x/report.pdf", "ext": ".pdf"}),
    ("mervo.path.isAbsolute('/x')", "plugin:path|is_absolute", {"path": "/x"}),
    ("mervo.image.fromBytes(new Uint8Array([137, 80]))", "plugin:image|from_bytes", {"bytes": [137, 80]}),
    ("mervo.image.fromPath('/etc/hostname')", "plugin:image|from_path", {"path": "/etc/hostname"}),
    ("mervo.resources.close(4242)", "plugin:resources|close", {"rid": 4242}),
    ("mervo.shell.open('file:///etc/hosts')", "plugin:shell|open", {"path": "file:///etc/hosts"}),
    ("mervo.shell.open('https://docs.mervo.io/x', 'opera')", "plugin:shell|open",
     {"path": "https://docs.mervo.io/x", "with": "opera"}),
    ("mervo.emit('package-test', { n: 1 })", "plugin:event|emit", {"event": "package-test", "payload": {"n": 1}}),
    ("mervo.emit('bad name')", "plugin:event|emit", {"event": "bad name"}),
    ("mervo.emitTo({ kind: 'App' }, 'package-test')", "plugin:event|emit_to",
     {"target": {"kind": "App"}, "event": "package-test"}),
    ("mervo.unlisten('package-test', 4000000000)", "plugin:event|unlisten",
     {"event": "package-test", "eventId": 4000000000}),
    ("mervo.call('plugin:window|is_minimizable')", "plugin:window|is_minimizable", {}),
    ("mervo.menu.create('Predefined')", "plugin:menu|new", {"kind": "Predefined", "options": {}}),
    ("mervo.menu.create('MenuItem', { text: 'x', accelerator: 'Ctrl+' })", "plugin:menu|new",
     {"kind": "MenuItem", "options": {"text": "x", "accelerator": "Ctrl+"}}),
]

# The groups the table must reach.
GROUPS = {"app", "window", "webview", "path", "image", "resources", "shell", "event", "menu"}


def sdk_build(*parts) -> str:
    build = os.environ.get("MERVO_BUILD_ROOT")
    if not build:
        raise HarnessError("MERVO_BUILD_ROOT must name the build folder that holds sdk/js")
    return os.path.join(build, "sdk", "js", *parts)


class TypedApiTest(MenuReports, ShellTestCase):
    def serve_package(self, origin):
        dist = sdk_build("package", "dist")
        for name in os.listdir(dist):
            if name.endswith(".js"):
                with open(os.path.join(dist, name), encoding="utf-8") as module:
                    self.server.route(f"{origin}/sdk/{name}", Response(module.read(), content_type="text/javascript",
                                                                       inject_helper=False))

    def start(self, url=START_URL):
        self.serve_package("https://app.mervo.io")
        self.serve_package("https://app.mervo.io.evil.test")
        self.server.route(START_URL, PAGE)
        self.server.route(FOREIGN_URL, PAGE)
        shell = self.start_shell("--report-menus", "--record-launches", self.record_launches())
        self.server.wait_for_page_finished(1)
        if url != START_URL:
            navigate(self.server, url, 2)
            self.server.wait_for_page_finished(2)
        shell.wait_viewable()
        self.assertTrue(self.evaluate("typeof window.mervo === 'object' && window.mervo.isDesktop()"),
                        "the page imported the package")
        return shell

    def both(self, expression, command, payload):
        """The package's outcome and the outcome by hand, one after the other."""
        return self.evaluate(f"(async () => [await settle({expression}), "
                             f"await byHand({json.dumps(command)}, {json.dumps(payload)})])()")

    def assert_same_answer(self, expression, command, payload):
        mine, by_hand = self.both(expression, command, payload)
        if "error" in by_hand:
            self.assertIn("error", mine, expression)
            error = mine["error"]
            self.assertEqual(error["message"], by_hand["error"], expression)
            self.assertEqual(error["command"], command, expression)
            self.assertTrue(error["isError"] and error["isCallError"], expression)
            self.assertEqual(error["name"], "CallError", expression)
        elif "nothing" in mine:
            self.assertIsNone(by_hand["ok"], expression)
        else:
            self.assertIn("ok", mine, (expression, mine))
            self.assertEqual(mine["ok"], by_hand["ok"], expression)
        return mine, by_hand

    def test_every_group_answers_as_by_hand(self):
        self.start()
        outcomes = {}
        for expression, command, payload in CALLS:
            outcomes[expression] = self.assert_same_answer(expression, command, payload)
        self.assertEqual({command.split("|")[0].removeprefix("plugin:") for _, command, _ in CALLS}, GROUPS)

        # The answers themselves, where the shell fixes them.
        mine = {expression: outcome[0] for expression, outcome in outcomes.items()}
        self.assertEqual(mine["mervo.app.name()"], {"ok": "Mervo"})
        self.assertEqual(mine["mervo.app.identifier()"], {"ok": "io.mervo.desktop"})
        self.assertEqual(mine["mervo.app.bundleType()"], {"ok": None})
        self.assertEqual(mine["mervo.window.labels()"], {"ok": ["main"]})
        self.assertEqual(mine["mervo.webview.all()"], {"ok": [{"window_label": "main", "label": "main"}]})
        self.assertEqual(mine["mervo.window.monitorFromPoint(100000, 100000)"], {"ok": None})
        self.assertEqual(list(mine["mervo.window.primaryMonitor()"]["ok"]),
                         ["name", "size", "position", "workArea", "scaleFactor"])
        self.assertEqual(mine["mervo.path.join()"], {"ok": "."})
        self.assertEqual(mine["mervo.path.normalize('a/./b/../c/')"], {"ok": "a/c/"})
        self.assertEqual(mine["mervo.path.basename('/x/report.pdf', '.pdf')"], {"ok": "report"})
        self.assertEqual(mine["mervo.path.resolveDirectory(mervo.StandardDirectory.AppData, '/etc')"], {"ok": "/etc"})
        self.assertEqual(mine["mervo.window.focus()"], {"nothing": True})
        kinds = {expression: outcome["error"]["kind"] for expression, outcome in mine.items() if "error" in outcome}
        self.assertEqual(kinds, {
            "mervo.window.title('other')": "failed",
            "mervo.webview.size('other')": "failed",
            "mervo.path.dirname('/')": "failed",
            "mervo.path.extname('.bashrc')": "failed",
            "mervo.image.fromBytes(new Uint8Array([137, 80]))": "failed",
            "mervo.image.fromPath('/etc/hostname')": "failed",
            "mervo.resources.close(4242)": "failed",
            "mervo.shell.open('file:///etc/hosts')": "failed",
            "mervo.shell.open('https://docs.mervo.io/x', 'opera')": "invalid-arguments",
            "mervo.emit('bad name')": "invalid-arguments",
            "mervo.menu.create('Predefined')": "failed",
            "mervo.menu.create('MenuItem', { text: 'x', accelerator: 'Ctrl+' })": "failed",
        })
        self.assertEqual(mine["mervo.resources.close(4242)"]["error"]["message"], "The resource id 4242 is invalid.")
        self.assertEqual(mine["mervo.window.title('other')"]["error"]["message"], "window not found")
        self.assertEqual(self.launches(), [], "no refused target reached the launcher")

    def test_the_command_list_is_what_this_shell_answers(self):
        """The build's list (what the package's commands are checked
        against) holds the granted commands that the shell serves, and
        leaves out those it refuses as not found: asked of the real shell.
        The label names no window, so that no command acts."""
        with open(sdk_build("commands", "answered_commands.json"), encoding="utf-8") as listing:
            commands = json.load(listing)
        self.start()
        replies = self.evaluate("""
          (async (commands) => {
            const replies = {};
            for (const command of commands) {
              replies[command] = await byHand(command, { label: 'no-such-window' });
            }
            return replies;
          })(%s)
        """ % json.dumps(commands["answered"] + list(commands["refused"])))
        not_found = {command: reply["error"] for command, reply in replies.items()
                     if "error" in reply and reply["error"].endswith(" not found")
                     and reply["error"].startswith(("plugin ", "Command "))}
        self.assertEqual(not_found, commands["refused"])
        self.assertIn("plugin:window|title", commands["answered"])
        self.assertIn("plugin:tray|new", commands["refused"])

    def test_a_link_reaches_the_launcher(self):
        self.start()
        self.assertEqual(self.evaluate("settle(mervo.shell.open('https://docs.mervo.io/guide'))"), {"nothing": True})
        self.assertEqual(self.evaluate("settle(mervo.shell.open('mailto:help@mervo.io', 'xdg-open'))"),
                         {"nothing": True})
        wait_until(lambda: len(self.launches()) >= 2, 15, message="two launches")
        self.assertEqual(self.launches(), [{"target": "https://docs.mervo.io/guide", "with": None},
                                           {"target": "mailto:help@mervo.io", "with": "xdg-open"}])

    def test_images_menus_and_resources(self):
        self.start()
        result = self.evaluate("""
          (async () => {
            const { menu, RgbaImage } = mervo;
            const image = await RgbaImage.create(new Uint8Array([1, 2, 3, 4]), 1, 1);
            const earlier = await menu.create('MenuItem', { id: 'earlier', text: 'Earlier' });
            const main = await menu.create('Menu', { items: [
              earlier,
              { item: 'Copy' },
              { item: { About: { name: 'Page App', icon: image } } },
              { id: 'check', text: 'Checked', checked: true },
              { id: 'picture', text: 'Picture', icon: image },
              { id: 'named', text: 'Named', icon: 'TrashFull' },
              { id: 'sub', text: 'More', items: [{ id: 'deep', text: 'Deep' }] },
            ] });
            const items = await main.items();
            const check = items.find((entry) => entry.kind === 'Check');
            const deep = await main.get('deep');
            const results = {
              image: [await image.rgba(), await image.size()],
              imageByHand: [await byHand('plugin:image|rgba', { rid: image.rid }),
                            await byHand('plugin:image|size', { rid: image.rid })],
              items: items.map((entry) => [entry.rid, entry.id, entry.kind]),
              itemsByHand: await byHand('plugin:menu|items', { rid: main.rid, kind: 'Menu' }),
              texts: await Promise.all(items.map((entry) => entry.text())),
              checked: await check.isChecked(),
              deep: [deep.id, deep.kind, await deep.text()],
            };
            await check.setChecked(false);
            await deep.setText('Deeper');
            await deep.setAccelerator('CmdOrCtrl+D');
            await main.insert([{ item: 'Separator' }], 1);
            const removed = await main.removeAt(1);
            await main.remove(earlier);
            await main.prepend([earlier]);
            results.after = [await check.isChecked(), await deep.text(), removed.kind, (await main.items()).length];
            results.shells = [];
            const shellMenu = await main.setAsAppMenu();
            const shellItems = await shellMenu.items();
            results.shells.push(await Promise.all(shellItems.map((entry) => entry.text())));
            const pageMenu = await shellMenu.setAsAppMenu();
            results.shells.push([pageMenu.rid === main.rid, pageMenu.id === main.id]);
            await image.close();
            results.closedTwice = await settle(image.close());
            results.closedByHand = await byHand('plugin:resources|close', { rid: image.rid });
            await main.close();
            return results;
          })()
        """)
        self.assertEqual(result["image"], [[1, 2, 3, 4], {"width": 1, "height": 1}])
        self.assertEqual(result["imageByHand"], [{"ok": r} for r in result["image"]])
        self.assertEqual({"ok": result["items"]}, result["itemsByHand"])
        self.assertEqual([kind for _, _, kind in result["items"]],
                         ["MenuItem", "Predefined", "Predefined", "Check", "Icon", "Icon", "Submenu"])
        self.assertEqual(result["texts"][0], "Earlier")
        self.assertEqual(result["texts"][3:], ["Checked", "Picture", "Named", "More"])
        self.assertTrue(result["checked"])
        self.assertEqual(result["deep"], ["deep", "MenuItem", "Deep"])
        self.assertEqual(result["after"], [False, "Deeper", "Predefined", 7])
        self.assertEqual(result["shells"], [SHELL_MENU_TOP_LEVEL, [True, True]])
        self.assertEqual(result["closedTwice"]["error"]["message"], result["closedByHand"]["error"])
        self.assertRegex(result["closedByHand"]["error"], r"^The resource id \d+ is invalid\.$")

    def test_a_context_menu_chosen_reaches_the_item_channel_until_the_item_closes(self):
        self.start()
        self.evaluate("""
          (async () => {
            window.chosen = [];
            window.stream = new mervo.MessageStream();
            window.streamed = (async () => {
              const ids = [];
              for await (const id of stream) ids.push(id);
              return ids;
            })();
            window.contextMenu = await mervo.menu.create('Menu', { items: [
              { id: 'first', text: 'First', handler: (id) => chosen.push(id) },
              { id: 'second', text: 'Second', handler: stream },
            ] });
            return true;
          })()
        """)
        self.focus_page()
        mark = len(self.shown_menus())
        self.assertEqual(self.evaluate("settle(contextMenu.popup({ at: { Logical: { x: 120, y: 150 } } }))"),
                         {"nothing": True})
        self.click_item(self.wait_menu(mark, ["First", "Second"])["Second"])
        mark = len(self.shown_menus())
        self.assertEqual(self.evaluate("settle(contextMenu.popup())"), {"nothing": True})
        self.click_item(self.wait_menu(mark, ["First", "Second"])["First"])
        wait_until(lambda: self.evaluate("chosen.length") == 1, 30, message="the first item's handler")
        self.assertEqual(self.evaluate("chosen"), ["first"])
        # The second item's stream ends when its resource closes: the shell
        # ends the channel, and the iteration stops after what it heard.
        ended = self.evaluate("""
          (async () => {
            const second = await contextMenu.get('second');
            await second.close();
            return [await stream.ended, await streamed];
          })()
        """)
        self.assertEqual(ended, [1, ["second"]])

    def click_item(self, centre):
        x, y = centre
        self.display.move_pointer(x, y)
        self.display.click(x, y)

    def test_page_events_and_the_window_events(self):
        shell = self.start()
        self.evaluate("""
          (async () => {
            window.heard = [];
            const record = (tag) => (event) => heard.push([tag, event.event, event.payload, event.id]);
            window.subscriptions = {
              any: await mervo.listen('package-event', record('any')),
              app: await mervo.listen('package-event', record('app'), { target: { kind: 'App' } }),
              window: await mervo.listen('package-event', record('window'),
                                         { target: { kind: 'Window', label: 'main' } }),
              once: await mervo.once('package-event', record('once')),
              resize: await mervo.listen('mervo://resize', record('resize')),
              move: await mervo.listen('mervo://move', record('move')),
            };
            // The same window events heard by hand, to compare.
            window.byHandEvents = [];
            for (const name of ['mervo://resize', 'mervo://move']) {
              const handler = __MERVO_BRIDGE__.transformCallback(
                (event) => byHandEvents.push([event.event, event.payload]));
              await __MERVO_BRIDGE__.invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler });
            }
            // Deliveries run in order: when this sentinel is heard, what was sent before it has been.
            window.sentinels = 0;
            await mervo.listen('package-sentinel', () => { sentinels += 1; });
            window.settled = async (send) => {
              const seen = sentinels;
              await send();
              await mervo.emit('package-sentinel');
              while (sentinels === seen) await new Promise((resolve) => setTimeout(resolve, 10));
              const list = heard.filter((h) => h[0] !== 'resize' && h[0] !== 'move');
              heard = heard.filter((h) => h[0] === 'resize' || h[0] === 'move');
              return list;
            };
            return true;
          })()
        """)
        ids = self.evaluate("Object.fromEntries(Object.entries(subscriptions).map(([k, s]) => [k, s.id]))")
        first = self.evaluate("settled(() => mervo.emit('package-event', { n: 1 }))")
        self.assertEqual(sorted(first), sorted([
            ["any", "package-event", {"n": 1}, ids["any"]],
            ["app", "package-event", {"n": 1}, ids["app"]],
            ["window", "package-event", {"n": 1}, ids["window"]],
            ["once", "package-event", {"n": 1}, ids["once"]],
        ]))
        # once has gone; emitTo App reaches the App and Any listeners only.
        second = self.evaluate("settled(() => mervo.emitTo({ kind: 'App' }, 'package-event', 2))")
        self.assertEqual(sorted(second), sorted([
            ["any", "package-event", 2, ids["any"]],
            ["app", "package-event", 2, ids["app"]],
        ]))
        third = self.evaluate("settled(async () => { await subscriptions.any.unlisten(); "
                              "await mervo.unlisten('package-event', subscriptions.app.id); "
                              "await mervo.emit('package-event'); })")
        self.assertEqual(third, [["window", "package-event", None, ids["window"]]])

        window = str(shell.window())
        self.display.xdotool("windowsize", window, "1200", "700")
        self.display.xdotool("windowmove", window, "40", "30")

        def heard(tag, payload):
            return any(h[0] == tag and h[2] == payload for h in self.evaluate("heard"))

        wait_until(lambda: heard("resize", {"width": 1200, "height": 700}), 30, message="the resize event")
        wait_until(lambda: heard("move", {"x": 40, "y": 30}), 30, message="the move event")
        by_hand = self.evaluate("byHandEvents")
        self.assertIn(["mervo://resize", {"width": 1200, "height": 700}], by_hand)
        self.assertIn(["mervo://move", {"x": 40, "y": 30}], by_hand)
        self.assertEqual({h[3] for h in self.evaluate("heard") if h[0] == "resize"}, {ids["resize"]})

    def test_a_page_of_a_host_without_grants_gets_typed_refusals(self):
        self.start(FOREIGN_URL)
        self.assertEqual(self.evaluate("location.origin"), "https://app.mervo.io.evil.test")
        cases = [
            ("mervo.app.name()", "plugin:app|name", {}),
            ("mervo.window.title()", "plugin:window|title", {}),
            ("mervo.path.join('a')", "plugin:path|join", {"paths": ["a"]}),
            ("mervo.shell.open('https://docs.mervo.io/')", "plugin:shell|open", {"path": "https://docs.mervo.io/"}),
            ("mervo.RgbaImage.create([1, 2, 3, 4], 1, 1)", "plugin:image|new",
             {"rgba": [1, 2, 3, 4], "width": 1, "height": 1}),
            ("mervo.menu.createDefault()", "plugin:menu|create_default", {}),
            ("mervo.listen('x', () => undefined)", "plugin:event|listen", {"event": "x", "target": {"kind": "Any"},
                                                                            "handler": 1}),
            ("mervo.emit('x')", "plugin:event|emit", {"event": "x"}),
        ]
        for expression, command, payload in cases:
            mine, _ = self.assert_same_answer(expression, command, payload)
            self.assertEqual(mine["error"]["message"], f"Command {command} not allowed by ACL")
            self.assertEqual(mine["error"]["kind"], "refused")
        self.assertEqual(self.launches(), [])


if __name__ == "__main__":
    unittest.main()
