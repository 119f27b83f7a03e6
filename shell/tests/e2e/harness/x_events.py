"""X events as they happen on a test display, for waits that need proof
rather than a state to poll: a window created or mapped, a configure, the
window manager asked to start a move or resize drag.

A connection of its own (libX11 through ctypes, no extra package) watches
the root window (creation, client messages such as _NET_WM_MOVERESIZE,
root property changes such as _NET_ACTIVE_WINDOW) and, once asked, a client
window's own structure (map, unmap, configure). Every event is logged with
the monotonic time it was read, so a test can ask "when was the window
created" after the fact, or wait for an event after a mark it took before
acting.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import select
import threading
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Optional

# Event types and masks (X.h).
FOCUS_IN = 9
CREATE_NOTIFY = 16
DESTROY_NOTIFY = 17
UNMAP_NOTIFY = 18
MAP_NOTIFY = 19
REPARENT_NOTIFY = 21
CONFIGURE_NOTIFY = 22
PROPERTY_NOTIFY = 28
CLIENT_MESSAGE = 33

_STRUCTURE_NOTIFY_MASK = 1 << 17
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_FOCUS_CHANGE_MASK = 1 << 21
_PROPERTY_CHANGE_MASK = 1 << 22

KIND_NAMES = {
    FOCUS_IN: "focus-in", CREATE_NOTIFY: "create", DESTROY_NOTIFY: "destroy", UNMAP_NOTIFY: "unmap",
    MAP_NOTIFY: "map", REPARENT_NOTIFY: "reparent", CONFIGURE_NOTIFY: "configure",
    PROPERTY_NOTIFY: "property", CLIENT_MESSAGE: "client-message",
}

# _NET_WM_MOVERESIZE directions (EWMH): 0-7 resize from an edge or corner,
# 8 move; 9-10 are keyboard variants; 11 cancels.
MOVERESIZE_MOVE = 8
MOVERESIZE_CANCEL = 11

_Window = ctypes.c_ulong
_Atom = ctypes.c_ulong


class _AnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", _Window)]


class _CreateEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", _Window), ("window", _Window),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("override_redirect", ctypes.c_int)]


class _MapEvent(ctypes.Structure):  # also UnmapNotify and DestroyNotify: event, window
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", _Window), ("window", _Window)]


class _ReparentEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", _Window), ("window", _Window),
                ("parent", _Window), ("x", ctypes.c_int), ("y", ctypes.c_int)]


class _ConfigureEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", _Window), ("window", _Window),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("above", _Window), ("override_redirect", ctypes.c_int)]


class _PropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", _Window), ("atom", _Atom),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class _ClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", _Window), ("message_type", _Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("any", _AnyEvent), ("create", _CreateEvent), ("map", _MapEvent),
                ("reparent", _ReparentEvent), ("configure", _ConfigureEvent), ("property", _PropertyEvent),
                ("client", _ClientMessageEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _ignore_x_error(display: Any, error: Any) -> int:
    # A window watched here may be destroyed at any time by its owner; the
    # default handler would end the test process on the BadWindow.
    return 0


_error_handler = _ERROR_HANDLER_TYPE(_ignore_x_error)
_xlib: Optional[ctypes.CDLL] = None
_xlib_lock = threading.Lock()


def _load_xlib() -> ctypes.CDLL:
    global _xlib
    with _xlib_lock:
        if _xlib is None:
            lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            lib.XOpenDisplay.restype = ctypes.c_void_p
            lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            lib.XDefaultRootWindow.restype = _Window
            lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            lib.XSelectInput.argtypes = [ctypes.c_void_p, _Window, ctypes.c_long]
            lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
            lib.XPending.argtypes = [ctypes.c_void_p]
            lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
            lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.XFlush.argtypes = [ctypes.c_void_p]
            lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
            lib.XInternAtom.restype = _Atom
            lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            lib.XGetAtomName.restype = ctypes.c_void_p
            lib.XGetAtomName.argtypes = [ctypes.c_void_p, _Atom]
            lib.XFree.argtypes = [ctypes.c_void_p]
            lib.XSetErrorHandler(_error_handler)
            _xlib = lib
        return _xlib


@dataclass
class XEvent:
    """One logged event. window is the window the event is about (the
    created, mapped or configured window; the client window a client
    message names; the window whose property changed)."""
    index: int
    kind: str
    window: int
    time: float
    synthetic: bool = False
    details: dict[str, Any] = field(default_factory=dict)


class XEventLog:
    """Watches one display from a thread of its own; see the module text."""

    def __init__(self, display_name: str) -> None:
        self._x = _load_xlib()
        self._display = self._x.XOpenDisplay(display_name.encode())
        if not self._display:
            raise RuntimeError(f"cannot open display {display_name} to watch its events")
        self.root = int(self._x.XDefaultRootWindow(self._display))
        self._moveresize_atom = int(self._x.XInternAtom(self._display, b"_NET_WM_MOVERESIZE", 0))
        self._atom_names: dict[int, str] = {}
        self._condition = threading.Condition()
        self._events: list[XEvent] = []
        self._to_watch: list[int] = []
        self._watched: set[int] = set()
        self._stopping = False
        self._x.XSelectInput(self._display, self.root, _SUBSTRUCTURE_NOTIFY_MASK | _PROPERTY_CHANGE_MASK)
        self._x.XSync(self._display, 0)
        self._thread = threading.Thread(target=self._run, name=f"x-events {display_name}", daemon=True)
        self._thread.start()

    # Waiting -------------------------------------------------------------------

    def mark(self) -> int:
        """A position in the log: pass it as after= to wait for what follows."""
        with self._condition:
            return len(self._events)

    def events(self, predicate: Callable[[XEvent], bool] = lambda e: True, after: int = 0) -> list[XEvent]:
        with self._condition:
            return [e for e in self._events[after:] if predicate(e)]

    def wait_for(self, predicate: Callable[[XEvent], bool], timeout: float, after: int = 0,
                 message: str = "an X event") -> XEvent:
        """The first logged event from position after on that matches."""
        deadline = time.monotonic() + timeout
        with self._condition:
            position = after
            while True:
                for event in self._events[position:]:
                    if predicate(event):
                        return event
                position = len(self._events)
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"timed out after {timeout:.1f}s waiting for {message}")
                self._condition.wait(remaining)

    def watch_window(self, window: int) -> None:
        """Starts logging window's own map, unmap and configure events; returns
        once the X server has the selection."""
        with self._condition:
            if window in self._watched:
                return
            self._to_watch.append(window)
            self._condition.wait_for(lambda: window in self._watched or self._stopping, 10)

    def close(self) -> None:
        with self._condition:
            self._stopping = True
        self._thread.join(5)
        if not self._thread.is_alive():
            self._x.XCloseDisplay(self._display)

    # The thread ---------------------------------------------------------------

    def _run(self) -> None:
        fd = self._x.XConnectionNumber(self._display)
        event = _XEvent()
        while True:
            with self._condition:
                if self._stopping:
                    return
                selections = self._to_watch[:]
                self._to_watch.clear()
            if selections:
                for window in selections:
                    self._x.XSelectInput(self._display, window, _STRUCTURE_NOTIFY_MASK | _FOCUS_CHANGE_MASK)
                self._x.XSync(self._display, 0)
                with self._condition:
                    self._watched.update(selections)
                    self._condition.notify_all()
            read: list[XEvent] = []
            while self._x.XPending(self._display):
                self._x.XNextEvent(self._display, ctypes.byref(event))
                logged = self._describe(event)
                if logged is not None:
                    read.append(logged)
            if read:
                with self._condition:
                    for logged in read:
                        logged.index = len(self._events)
                        self._events.append(logged)
                    self._condition.notify_all()
            select.select([fd], [], [], 0.02)

    def _atom_name(self, atom: int) -> str:
        if atom not in self._atom_names:
            pointer = self._x.XGetAtomName(self._display, atom)
            self._atom_names[atom] = ctypes.string_at(pointer).decode() if pointer else str(atom)
            if pointer:
                self._x.XFree(pointer)
        return self._atom_names[atom]

    def _describe(self, event: _XEvent) -> Optional[XEvent]:
        now = time.monotonic()
        kind = event.type & 0x7F
        synthetic = bool(event.any.send_event)
        name = KIND_NAMES.get(kind)
        if name is None:
            return None
        if kind == CREATE_NOTIFY:
            e = event.create
            return XEvent(0, name, e.window, now, synthetic, {"parent": e.parent})
        if kind in (MAP_NOTIFY, UNMAP_NOTIFY, DESTROY_NOTIFY):
            return XEvent(0, name, event.map.window, now, synthetic, {"event": event.map.event})
        if kind == REPARENT_NOTIFY:
            e = event.reparent
            return XEvent(0, name, e.window, now, synthetic, {"parent": e.parent})
        if kind == CONFIGURE_NOTIFY:
            e = event.configure
            return XEvent(0, name, e.window, now, synthetic,
                          {"event": e.event, "x": e.x, "y": e.y, "width": e.width, "height": e.height})
        if kind == PROPERTY_NOTIFY:
            return XEvent(0, name, event.property.window, now, synthetic,
                          {"atom": self._atom_name(event.property.atom)})
        if kind == CLIENT_MESSAGE:
            e = event.client
            details: dict[str, Any] = {"type": self._atom_name(e.message_type), "data": list(e.data)}
            if e.message_type == self._moveresize_atom:
                x, y, direction, button, _source = e.data
                details.update(x=x, y=y, direction=direction, button=button)
            return XEvent(0, name, e.window, now, synthetic, details)
        if kind == FOCUS_IN:
            return XEvent(0, name, event.any.window, now, synthetic)
        return None
