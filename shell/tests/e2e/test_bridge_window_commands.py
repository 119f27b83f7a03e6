"""The window and web view commands through the bridge from the hosted page,
checked against what the X server and the window manager report."""

import os
import subprocess
import unittest

from bridge_e2e import BridgeTestCase
from mervo_e2e import wait_until

# Runs calls in order and reports {ok} or {error} for each; key order of
# objects survives as JSON text.
CALLS = """
(async () => {
  const outcomes = [];
  for (const [command, args] of %s) {
    outcomes.push(await window.__MERVO_BRIDGE__.invoke(command, args === null ? undefined : args).then(
      (ok) => ({ ok: JSON.stringify(ok) }), (error) => ({ error })));
  }
  return outcomes;
})()
"""


def drag_source_path() -> str:
    return os.path.join(os.path.dirname(os.environ.get("MERVO_TEST_HOST", "")), "mervo_test_drag_source")


class WindowCommandsTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.shell = self.start_bridge_shell()
        self.shell.wait_viewable()

    def calls(self, calls):
        import json
        return self.evaluate(CALLS % json.dumps(calls))

    def ok(self, command, args=None):
        import json
        [outcome] = self.calls([[command, args]])
        if "error" in outcome:
            self.fail(f"{command} failed: {outcome['error']}")
        return json.loads(outcome["ok"])

    def work_area(self):
        values = self.display.run("xprop", "-root", "_NET_WORKAREA").split("=")[1].split(",")
        x, y, width, height = (int(v) for v in values[:4])
        return {"position": {"x": x, "y": y}, "size": {"width": width, "height": height}}

    def test_every_read_matches_the_x_server(self):
        import json
        geometry = self.shell.geometry()
        self.display.xdotool("mousemove", "--sync", "123", "45")
        focused = self.display.active_window() == self.shell.window()
        position = {"x": geometry.x, "y": geometry.y}
        size = {"width": geometry.width, "height": geometry.height}
        screen = {"width": self.display.width, "height": self.display.height}
        rows = [
            ("title", None, "Mervo"),
            ("inner_size", None, size),
            ("outer_size", None, size),
            ("inner_position", None, position),
            ("outer_position", None, position),
            ("scale_factor", None, 1.0),
            ("theme", None, "light"),
            ("is_visible", None, True),
            ("is_focused", None, focused),
            ("is_maximized", None, False),
            ("is_minimized", None, False),
            ("is_fullscreen", None, False),
            ("is_resizable", None, True),
            ("is_maximizable", None, True),
            ("is_minimizable", None, True),
            ("is_closable", None, True),
            ("is_decorated", None, True),
            ("is_always_on_top", None, False),
            ("is_enabled", None, True),
            ("cursor_position", None, {"x": 123.0, "y": 45.0}),
            ("get_all_windows", None, ["main"]),
            ("title", {"label": ""}, "Mervo"),
            ("title", {"label": None}, "Mervo"),
            ("title", {"label": "main"}, "Mervo"),
            ("monitor_from_point", {"x": -10.5, "y": 5}, None),
            ("monitor_from_point", {"x": screen["width"], "y": 0}, None),
        ]
        outcomes = self.calls([["plugin:window|" + command, args] for command, args, _ in rows])
        for (command, args, expected), outcome in zip(rows, outcomes):
            with self.subTest(command=command, args=args):
                self.assertIn("ok", outcome, outcome)
                self.assertEqual(json.loads(outcome["ok"]), expected)

        monitor = self.ok("plugin:window|monitor_from_point", {"x": 10, "y": self.display.height - 1})
        self.assertEqual(list(monitor), ["name", "size", "position", "workArea", "scaleFactor"])
        self.assertTrue(monitor["name"] is None or isinstance(monitor["name"], str))
        self.assertEqual(monitor["size"], screen)
        self.assertEqual(list(monitor["size"]), ["width", "height"])
        self.assertEqual(monitor["position"], {"x": 0, "y": 0})
        self.assertEqual(monitor["workArea"], self.work_area())
        self.assertEqual(monitor["scaleFactor"], 1.0)
        self.assertEqual(self.ok("plugin:window|available_monitors"), [monitor])
        self.assertEqual(self.ok("plugin:window|primary_monitor"), monitor)
        self.assertEqual(self.ok("plugin:window|current_monitor", {"label": ""}), monitor)

    def test_web_view_group(self):
        geometry = self.shell.geometry()
        [references, position, size, size_by_label, devtools, other] = self.calls([
            ["plugin:webview|get_all_webviews", None],
            ["plugin:webview|webview_position", None],
            ["plugin:webview|webview_size", {"label": ""}],
            ["plugin:webview|webview_size", {"label": "main"}],
            ["plugin:webview|internal_toggle_devtools", None],
            ["plugin:webview|webview_position", {"label": "other"}],
        ])
        self.assertEqual(references, {"ok": '[{"window_label":"main","label":"main"}]'})
        self.assertEqual(position, {"ok": '{"x":0,"y":0}'})
        expected_size = f'{{"width":{geometry.width},"height":{geometry.height}}}'
        self.assertEqual(size, {"ok": expected_size})
        self.assertEqual(size_by_label, {"ok": expected_size})
        self.assertEqual(devtools, {"error": "Command internal_toggle_devtools not found"})
        self.assertEqual(other, {"error": "webview not found"})

    def test_failures_leave_the_window_alone(self):
        before = self.shell.geometry()
        outcomes = self.calls([
            ["plugin:window|internal_toggle_maximize", {"label": "other"}],
            ["plugin:window|set_focus", {"label": "other"}],
            ["plugin:window|start_dragging", {"label": "other"}],
            ["plugin:window|title", {"label": 5}],
            ["plugin:window|monitor_from_point", {"y": 1}],
            ["plugin:window|monitor_from_point", {"x": "1", "y": 1}],
            ["plugin:window|activity_name", None],
            ["plugin:window|scene_identifier", {"label": "x"}],
        ])
        self.assertEqual([outcome.get("error") for outcome in outcomes], [
            "window not found",
            "window not found",
            "window not found",
            "invalid args `label` for command `title`: invalid type: integer `5`, expected a string",
            "invalid args `x` for command `monitor_from_point`: command monitor_from_point missing required key x",
            "invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected f64",
            "Command activity_name not found",
            "Command scene_identifier not found",
        ])
        self.assertEqual(self.shell.geometry(), before)
        self.assertNotIn("MAXIMIZED", self.display.property(self.shell.window(), "_NET_WM_STATE"))

    def test_toggle_maximize_twice_returns_to_the_start(self):
        window = self.shell.window()
        before = self.shell.geometry()
        self.assertIsNone(self.ok("plugin:window|internal_toggle_maximize"))
        wait_until(lambda: "MAXIMIZED_VERT" in self.display.property(window, "_NET_WM_STATE"), 10,
                   message="the window manager to maximise the window")
        wait_until(lambda: self.ok("plugin:window|is_maximized") is True, 10, message="is_maximized to follow")
        self.assertIsNone(self.ok("plugin:window|internal_toggle_maximize", {"label": "main"}))
        wait_until(lambda: "MAXIMIZED" not in self.display.property(window, "_NET_WM_STATE"), 10,
                   message="the window manager to restore the window")
        wait_until(lambda: self.shell.geometry() == before, 10, message="the first geometry to come back")
        self.assertIs(self.ok("plugin:window|is_maximized"), False)

    def test_set_focus_takes_focus_back_from_another_client(self):
        source = drag_source_path()
        if not os.path.exists(source):
            self.fail(f"{source} is not built (target mervo_test_drag_source)")
        other = subprocess.Popen([source, "/tmp", "10", "10"], env=self.display.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.kill)
        wait_until(lambda: self.display.find_windows("mervo drag source"), 20, message="the other client's window")
        [other_window] = self.display.find_windows("mervo drag source")
        self.display.xdotool("windowactivate", "--sync", str(other_window))
        wait_until(lambda: self.display.active_window() == other_window, 10, message="focus to move away")
        self.assertIs(self.ok("plugin:window|is_focused"), False)
        self.assertIsNone(self.ok("plugin:window|set_focus"))
        wait_until(lambda: self.display.active_window() == self.shell.window(), 10,
                   message="the shell's window to take focus back")
        wait_until(lambda: self.ok("plugin:window|is_focused") is True, 10, message="is_focused to follow")


if __name__ == "__main__":
    unittest.main()
