"""Display: a private Xvfb display with the openbox window manager, read
and driven through the X tools (xdotool, xwininfo, xprop, import), with a
log of its X events from its start (x_events.py)."""

from __future__ import annotations

import os
import re
import subprocess
from dataclasses import dataclass
from typing import Any, Callable, Optional

from harness_base import EVENT_TIMEOUT, SCREEN_HEIGHT, SCREEN_WIDTH, HarnessError, require_tool, wait_until
from x_events import MOVERESIZE_MOVE, XEvent, XEventLog

@dataclass
class Geometry:
    x: int
    y: int
    width: int
    height: int
    map_state: str  # "IsViewable", "IsUnMapped", "IsUnviewable"

    @property
    def viewable(self) -> bool:
        return self.map_state == "IsViewable"


class Display:
    """A private Xvfb display, optionally with the openbox window manager."""

    def __init__(self, window_manager: bool = True,
                 width: int = SCREEN_WIDTH, height: int = SCREEN_HEIGHT) -> None:
        self.width = width
        self.height = height
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            [require_tool("Xvfb"), "-displayfd", str(write_end), "-screen", "0",
             f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self._xvfb.kill()
            raise HarnessError("Xvfb did not report a display number")
        self.name = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.name)
        # Watching from before any client connects: nothing is missed.
        self.events = XEventLog(self.name)
        self._wm: Optional[subprocess.Popen] = None
        if window_manager:
            self._wm = subprocess.Popen([require_tool("openbox"), "--sm-disable"], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                       10, message="openbox to manage the display")

    def run(self, *command: str, check: bool = False) -> str:
        result = subprocess.run(list(command), env=self.env, capture_output=True, text=True,
                                check=check, timeout=30)
        return result.stdout

    def close(self) -> None:
        self.events.close()
        for process in (self._wm, self._xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()

    # Windows ---------------------------------------------------------------------

    def find_windows(self, name: str, pid: Optional[int] = None) -> list[int]:
        """Client windows (mapped or not) named exactly name, of process pid if given."""
        found = []
        for window in self.run("xdotool", "search", "--name", f"^{re.escape(name)}$").split():
            props = self.run("xprop", "-id", window, "_NET_WM_NAME", "_NET_WM_PID")
            if f'_NET_WM_NAME(UTF8_STRING) = "{name}"' not in props:
                continue
            if pid is not None and f"_NET_WM_PID(CARDINAL) = {pid}" not in props:
                continue
            found.append(int(window))
        return found

    def geometry(self, window: int) -> Geometry:
        info = self.run("xwininfo", "-id", str(window))
        values: dict[str, str] = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key.strip()] = value.strip()
        try:
            return Geometry(int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                            int(values["Width"]), int(values["Height"]), values["Map State"])
        except KeyError as missing:
            raise HarnessError(f"window {window} is gone ({missing} missing)") from None

    def property(self, window: int, name: str) -> str:
        return self.run("xprop", "-id", str(window), name)

    def active_window(self) -> Optional[int]:
        out = self.run("xdotool", "getactivewindow").strip()
        return int(out) if out.isdigit() else None

    def focused_window(self) -> Optional[int]:
        out = self.run("xdotool", "getwindowfocus", "-f").strip()
        return int(out) if out.isdigit() else None

    def screenshot(self, path: str, window: Optional[int] = None) -> str:
        target = str(window) if window is not None else "root"
        self.run("import", "-window", target, path, check=True)
        return path

    def wait_for_screen(self, predicate: Callable[[str], Any], path: str, timeout: float = EVENT_TIMEOUT,
                        message: str = "the screen to show it") -> Any:
        """Screenshots to path until predicate(path) is truthy: pixels reach
        the screen a moment after the engine paints them."""
        return wait_until(lambda: predicate(self.screenshot(path)), timeout, 0.1, message)

    # Events ------------------------------------------------------------------------

    def mark(self) -> int:
        """A position in the X event log; pass it as after= to the waits."""
        return self.events.mark()

    def created_at(self, window: int) -> Optional[float]:
        """When the X server reported window created (monotonic seconds)."""
        created = self.events.events(lambda e: e.kind == "create" and e.window == window)
        return created[0].time if created else None

    def wait_for_event(self, kind: str, window: int, after: int = 0, timeout: float = EVENT_TIMEOUT,
                       predicate: Callable[[XEvent], bool] = lambda e: True) -> XEvent:
        """The first X event of kind ("map", "unmap", "configure", "focus-in",
        "client-message"...) about window after the mark. A client window's
        own map, unmap and configure events are logged once the window is
        watched (Shell.window() watches the main window)."""
        return self.events.wait_for(lambda e: e.kind == kind and e.window == window and predicate(e),
                                    timeout, after, f"{kind} of window {window}")

    def wait_for_drag_begun(self, window: int, after: int = 0, timeout: float = EVENT_TIMEOUT,
                            move: Optional[bool] = None) -> XEvent:
        """Waits until the window asked the window manager to start a native
        move (move=True), resize (move=False) or either drag, after the mark:
        the _NET_WM_MOVERESIZE message. Its details carry the pointer
        position (x, y) from which the window manager measures the drag and
        the direction. Pointer motion after this moves or resizes the window."""
        def wanted(event: XEvent) -> bool:
            if event.details.get("type") != "_NET_WM_MOVERESIZE":
                return False
            direction = event.details["direction"]
            return move is None or (direction == MOVERESIZE_MOVE) == move
        return self.events.wait_for(lambda e: e.kind == "client-message" and e.window == window and wanted(e),
                                    timeout, after, f"window {window} to begin a native drag")

    # Input -------------------------------------------------------------------------

    def xdotool(self, *args: str) -> str:
        return self.run("xdotool", *args)

    def click(self, x: int, y: int, button: int = 1) -> None:
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", str(button))

    def move_pointer(self, x: int, y: int) -> None:
        """Moves the pointer and returns once the X server has it there."""
        self.xdotool("mousemove", "--sync", str(x), str(y))

    def press(self, button: int = 1) -> None:
        self.xdotool("mousedown", str(button))

    def release(self, button: int = 1) -> None:
        self.xdotool("mouseup", str(button))

    def key(self, *keys: str) -> None:
        self.xdotool("key", *keys)

    def type_text(self, text: str) -> None:
        self.xdotool("type", "--delay", "20", text)
