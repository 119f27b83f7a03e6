"""End-to-end harness: the real shell in the real web engine, on a private
X display, loading https pages that the harness serves on loopback. Tests
import what they use from here; each piece lives in a module of its own
(Python standard library only):

- harness_base: the test hosts, START_URL, EVENT_TIMEOUT, HarnessError,
  ScriptError and wait_until.
- display: Display, an Xvfb server of its own (``-displayfd``) with an
  optional openbox window manager, plus X tools (xdotool, xwininfo, xprop,
  import) to read window geometry and state, send real input and take
  screenshots; its X events are logged from its start (x_events).
- page_server: PageServer, a loopback HTTP proxy (proxy, certificates): a
  CONNECT to a test host is answered and TLS is terminated there with a
  per-run certificate whose names cover the test hosts; plain http is
  proxied too. Each test fills a route table (routes: URL -> page text,
  Response or handler). HTML pages get a small helper script that
  long-polls the server, so a test can run script in the page and get its
  value back (``evaluate``); pages may POST to ``/__report``.
- shell_process: Shell, the test host executable (the shipped start-up on
  the test backend, routed through the proxy) started on a display.
- shell_test_case: ShellTestCase, a unittest base class wiring the three
  together.
- menu_reports: MenuReports, the menus on screen as the test host reports
  them (--report-menus).
- file_drag: FileDrag, a file dragged onto the shell from another X client.
- desktop_services: PrivateSessionBus, a session bus of the test's own, and
  DesktopServices, the same with a fake notification server and settings
  portal on it (fake_desktop_services.py, run with Debian's python3-gi).

Waits are on events, never on time: a page said hello or finished loading,
a page reported an event or a painted frame, a request arrived, the X server
reported a window created, mapped or configured, or the window manager was
asked to start a drag (x_events.py). Timeouts only bound a failure; they
are generous so that a loaded machine changes only how long a test takes.
"""

from certificates import test_certificate
from desktop_services import DesktopServices, PrivateSessionBus
from display import Display, Geometry
from file_drag import FileDrag
from harness_base import (EVENT_TIMEOUT, SCREEN_HEIGHT, SCREEN_WIDTH, START_URL, TEST_HOSTS, HarnessError,
                          ScriptError, wait_until)
from menu_reports import SHELL_MENU_TOP_LEVEL, MenuReports
from page_server import HARNESS_PATH_PREFIX, REPORT_PATH, PageEvent, PageLoad, PageServer, navigate
from routes import Gate, Handler, Request, Response, Route
from shell_process import Shell, test_host_path, tree_rss_kib
from shell_test_case import ShellTestCase

__all__ = [
    "DesktopServices", "EVENT_TIMEOUT", "FileDrag", "HARNESS_PATH_PREFIX", "REPORT_PATH", "SCREEN_HEIGHT",
    "SCREEN_WIDTH", "SHELL_MENU_TOP_LEVEL", "START_URL", "TEST_HOSTS", "Display", "Gate", "Geometry", "Handler",
    "HarnessError", "MenuReports", "PageEvent", "PageLoad", "PageServer", "PrivateSessionBus", "Request",
    "Response", "Route", "ScriptError", "Shell", "ShellTestCase", "navigate", "test_certificate",
    "test_host_path", "tree_rss_kib", "wait_until",
]
