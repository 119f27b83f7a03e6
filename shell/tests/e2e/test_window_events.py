"""The window's own events from real changes: the window manager resizes
and moves the window, focus comes and goes, the user asks to close it, and
another X client drags a file onto it."""

import os
import subprocess
import tempfile
import unittest

from bridge_e2e import BridgeTestCase
from mervo_e2e import wait_until

# Every built-in event, heard by a listener of kind Window "main" (or of the
# kind given), recorded in __events.
LISTEN = """
(async (kind) => {
  const bridge = window.__MERVO_BRIDGE__;
  window.__events = [];
  const target = kind === 'Any' ? { kind } : { kind, label: 'main' };
  for (const suffix of ['resize', 'move', 'focus', 'blur', 'close-requested', 'scale-change', 'theme-changed',
                        'drag-enter', 'drag-over', 'drag-drop', 'drag-leave']) {
    const handler = bridge.transformCallback((event) => window.__events.push([suffix, event.payload]));
    await bridge.invoke('plugin:event|listen', { event: 'mervo://' + suffix, target, handler });
  }
  return true;
})(%r)
"""


def drag_source_path() -> str:
    return os.path.join(os.path.dirname(os.environ.get("MERVO_TEST_HOST", "")), "mervo_test_drag_source")


class WindowEventsTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.shell = self.start_bridge_shell()
        self.shell.wait_viewable()

    def listen(self, kind="Window"):
        self.assertTrue(self.evaluate(LISTEN % kind))

    def wait_event(self, suffix, predicate=lambda payload: True, timeout=10):
        def found():
            for name, payload in self.evaluate("window.__events"):
                if name == suffix and predicate(payload):
                    return [payload]
            return []
        wait_until(found, timeout, message=f"the page to hear mervo://{suffix}")
        return found()[0]

    def names(self):
        return [name for name, _ in self.evaluate("window.__events")]

    def start_other_client(self, path, x, y):
        source = drag_source_path()
        if not os.path.exists(source):
            self.fail(f"{source} is not built (target mervo_test_drag_source)")
        process = subprocess.Popen([source, path, str(x), str(y)], env=self.display.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.kill)
        wait_until(lambda: self.display.find_windows("mervo drag source"), 20, message="the other client's window")
        [window] = self.display.find_windows("mervo drag source")
        wait_until(lambda: self.display.geometry(window).viewable, 10, message="the other client to map")
        return window

    def test_resize_and_move_by_the_window_manager(self):
        self.listen()
        window = str(self.shell.window())
        self.display.xdotool("windowsize", window, "1200", "700")
        payload = self.wait_event("resize", lambda p: p == {"width": 1200, "height": 700})
        self.assertEqual(list(payload), ["width", "height"])
        self.display.xdotool("windowmove", window, "40", "30")
        wait_until(lambda: (self.shell.geometry().x, self.shell.geometry().y) == (40, 30), 10,
                   message="the window manager to move the window")
        payload = self.wait_event("move", lambda p: p == {"x": 40, "y": 30})
        self.assertEqual(list(payload), ["x", "y"])

    def test_focus_and_blur(self):
        self.listen("Any")
        other = self.start_other_client("/tmp", 10, 10)
        self.display.xdotool("windowactivate", "--sync", str(other))
        self.wait_event("blur", lambda p: p is None)
        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.wait_event("focus", lambda p: p is None)

    def test_close_request_keeps_the_window_open_with_a_window_listener(self):
        self.listen()
        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.display.key("alt+F4")
        self.wait_event("close-requested", lambda p: p is None)
        # The request was handled and refused: the page still answers and
        # the window is still mapped.
        self.assertEqual(self.evaluate("document.title"), "Mervo test")
        self.assertTrue(self.shell.is_viewable())

    def test_close_request_without_a_window_listener_closes(self):
        self.listen("Any")
        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.display.key("alt+F4")
        self.assertEqual(self.shell.wait(20), 0)

    def test_theme_change_from_the_desktop_settings(self):
        self.listen()
        config = os.path.join(tempfile.mkdtemp(), "xsettingsd.conf")
        with open(config, "w") as f:
            f.write('Net/ThemeName "Adwaita-dark"\n')
        manager = subprocess.Popen(["xsettingsd", "-c", config], env=self.display.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(manager.kill)
        self.wait_event("theme-changed", lambda p: p == "dark")
        self.assertEqual(self.evaluate("window.__MERVO_BRIDGE__.invoke('plugin:window|theme')"), "dark")

    def test_a_file_dragged_from_another_client(self):
        self.listen("AnyLabel")
        directory = tempfile.mkdtemp()
        path = os.path.join(directory, "dropped file.txt")
        with open(path, "w") as f:
            f.write("x")
        page = self.evaluate("location.href")
        shell = self.shell.geometry()
        self.start_other_client(path, 0, 0)
        [source] = self.display.find_windows("mervo drag source")
        origin = self.display.geometry(source)
        start = (origin.x + 80, origin.y + 80)
        inside = (shell.x + shell.width // 2, shell.y + shell.height // 2)

        def drag_to(point, steps=8):
            current = [int(v) for v in self.display.xdotool("getmouselocation", "--shell")
                       .replace("=", " ").split()[1:4:2]]
            for step in range(1, steps + 1):
                x = current[0] + (point[0] - current[0]) * step // steps
                y = current[1] + (point[1] - current[1]) * step // steps
                self.display.xdotool("mousemove", "--sync", str(x), str(y))

        # In, over and dropped: enter and drop with the path, no leave.
        self.display.xdotool("mousemove", "--sync", *map(str, start))
        self.display.xdotool("mousedown", "1")
        drag_to(inside)
        entered = self.wait_event("drag-enter")
        self.assertEqual(entered["paths"], [path])
        self.assertEqual(list(entered), ["paths", "position"])
        self.display.xdotool("mousemove", "--sync", str(inside[0] + 5), str(inside[1] + 5))
        over = self.wait_event("drag-over", lambda p: p == {"position": {"x": inside[0] + 5 - shell.x,
                                                                          "y": inside[1] + 5 - shell.y}})
        self.assertEqual(list(over), ["position"])
        self.display.xdotool("mouseup", "1")
        dropped = self.wait_event("drag-drop")
        self.assertEqual(dropped, {"paths": [path], "position": {"x": inside[0] + 5 - shell.x,
                                                                 "y": inside[1] + 5 - shell.y}})
        self.assertNotIn("drag-leave", self.names())
        # The page stays: nothing navigated to the file.
        self.assertEqual(self.evaluate("location.href"), page)

        # In and out again: enter, then leave.
        self.evaluate("window.__events = []")
        self.display.xdotool("mousemove", "--sync", *map(str, start))
        self.display.xdotool("mousedown", "1")
        drag_to(inside)
        self.wait_event("drag-enter")
        drag_to(start)
        self.wait_event("drag-leave", lambda p: p is None)
        self.display.xdotool("mouseup", "1")
        self.assertNotIn("drag-drop", self.names())
        self.assertEqual(len(self.server.page_loads), 1)


if __name__ == "__main__":
    unittest.main()
