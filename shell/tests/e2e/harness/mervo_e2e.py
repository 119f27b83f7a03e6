"""End-to-end harness: the real shell in the real web engine, on a private
X display, loading https pages that this module serves on loopback.

Pieces (Python standard library only):

- Display: an Xvfb server of its own (``-displayfd``) with an optional
  openbox window manager, plus X tools (xdotool, xwininfo, xprop, import)
  to read window geometry and state, send real input and take screenshots.
- PageServer: a loopback HTTP proxy. CONNECT to a test host is answered and
  TLS is terminated here with a per-run certificate whose names cover the
  test hosts; plain http is proxied too. Each test fills a route table
  (URL -> page text, Response or handler). HTML pages get a small helper
  script that long-polls the server, so a test can run script in the page
  and get its value back (``evaluate``); pages may POST to ``/__report``.
- Shell: the test host executable (the shipped start-up, routed through the
  proxy) started on a display.
- ShellTestCase: a unittest base class wiring the three together.

Waits are on events, never on time: a page said hello or finished loading,
a page reported an event or a painted frame, a request arrived, the X server
reported a window created, mapped or configured, or the window manager was
asked to start a drag (x_events.py). Timeouts only bound a failure; they
are generous so that a loaded machine changes only how long a test takes.
"""

from __future__ import annotations

import http.server
import json
import os
import re
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
from dataclasses import dataclass, field
from typing import Any, Callable, Optional, Union

from x_events import MOVERESIZE_MOVE, XEvent, XEventLog

# Hosts the tests serve (names.md). Pages for any of these are trusted over
# https only through the per-run test certificate.
TEST_HOSTS = [
    "app.mervo.io",
    "www.app.mervo.io",
    "a.b.app.mervo.io",
    "app.mervo.io.evil.test",
    "mervo.io",
    "docs.mervo.io",
]
START_URL = "https://app.mervo.io/"

HARNESS_PATH_PREFIX = "/__mervo_test/"
REPORT_PATH = "/__report"

SCREEN_WIDTH = 1920
SCREEN_HEIGHT = 1080

# Bound of the harness's event waits. Only a failing test waits this long.
EVENT_TIMEOUT = 30.0
# How long a page's long poll stays open when there is no script for it.
POLL_SECONDS = 5.0


class HarnessError(Exception):
    pass


class ScriptError(HarnessError):
    """A script run through evaluate() threw; message holds the page's error."""


def _require_tool(name: str) -> str:
    path = shutil.which(name)
    if not path:
        raise HarnessError(f"{name} is not installed (run scripts/bootstrap)")
    return path


def wait_until(predicate: Callable[[], Any], timeout: float, interval: float = 0.05,
               message: str = "condition") -> Any:
    """Polls predicate until it returns a truthy value; raises on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:.1f}s waiting for {message}")
        time.sleep(interval)


# --- Certificate ------------------------------------------------------------------

_certificate_lock = threading.Lock()
_certificate: Optional[tuple[str, str]] = None


def test_certificate() -> tuple[str, str]:
    """(certificate path, key path), generated once per process by openssl."""
    global _certificate
    with _certificate_lock:
        if _certificate is None:
            directory = tempfile.mkdtemp(prefix="mervo-e2e-cert-")
            cert = os.path.join(directory, "cert.pem")
            key = os.path.join(directory, "key.pem")
            names = ",".join(f"DNS:{h}" for h in TEST_HOSTS)
            subprocess.run(
                [_require_tool("openssl"), "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                 "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=Mervo e2e test only",
                 "-addext", f"subjectAltName={names}",
                 "-addext", "basicConstraints=critical,CA:FALSE",
                 "-addext", "extendedKeyUsage=serverAuth"],
                check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _certificate = (cert, key)
        return _certificate


# --- Page server --------------------------------------------------------------------

@dataclass
class Request:
    method: str
    scheme: str
    host: str
    path: str  # path without the query
    query: str
    headers: dict[str, str]
    body: bytes

    @property
    def url(self) -> str:
        return f"{self.scheme}://{self.host}{self.path}" + (f"?{self.query}" if self.query else "")

    def json(self) -> Any:
        return json.loads(self.body.decode("utf-8"))


@dataclass
class Response:
    body: Union[str, bytes] = b""
    status: int = 200
    content_type: str = "text/html; charset=utf-8"
    headers: dict[str, str] = field(default_factory=dict)
    # Seconds to wait before answering (a slow first page, for example).
    delay: float = 0.0
    # Add the evaluate/report helper script to HTML pages.
    inject_helper: bool = True
    # Answer only once this gate is opened (see PageServer.hold).
    gate: Optional["Gate"] = None


class Gate:
    """Holds a response until the test opens it: a page that must stay in
    flight while the test looks at what comes before it."""

    def __init__(self) -> None:
        self._event = threading.Event()

    def open(self) -> None:
        self._event.set()

    @property
    def is_open(self) -> bool:
        return self._event.is_set()

    def wait(self, timeout: Optional[float] = None) -> bool:
        return self._event.wait(timeout)


Handler = Callable[[Request], Response]
Route = Union[str, Response, Handler]

_HELPER_SCRIPT_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_helper.js")


def _helper_script() -> str:
    with open(_HELPER_SCRIPT_FILE, encoding="utf-8") as f:
        return f.read()


def _inject(html: str, script: str) -> str:
    tag = f"<script>{script}</script>"
    lower = html.lower()
    head = lower.find("<head")
    if head >= 0:
        end = lower.find(">", head)
        if end >= 0:
            return html[: end + 1] + tag + html[end + 1:]
    return tag + html


@dataclass
class PageLoad:
    """One page that ran the helper script (its document committed and began
    parsing); finished is the time its load event fired, once it has."""
    page_id: str
    url: str
    time: float
    finished: Optional[float] = None


@dataclass
class PageEvent:
    """A DOM event that a page reported (see PageServer.watch_page_events)."""
    page_id: str
    type: str
    details: dict[str, Any]
    time: float


# Runs in the page: waits (frame by frame) until the condition holds, then
# for two more animation frames, so that the frame showing it has been
# painted before the promise settles.
_PAINTED_SCRIPT = """
(async () => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const holds = () => { try { return Boolean(%s); } catch (error) { return false; } };
  while (!holds()) await frame();
  await frame();
  await frame();
  return true;
})()
"""

# Runs in the page: reports every event of the named types (capture phase,
# on window) to the harness. A reload starts with no listeners.
_WATCH_EVENTS_SCRIPT = """
(() => {
  const page = window.__mervoE2ePageId;
  for (const type of %s) {
    window.addEventListener(type, (event) => {
      const details = {};
      for (const key of ['button', 'buttons', 'clientX', 'clientY', 'screenX', 'screenY', 'detail',
                         'key', 'code', 'repeat', 'ctrlKey', 'shiftKey', 'altKey', 'metaKey',
                         'deltaX', 'deltaY']) {
        if (key in event) details[key] = event[key];
      }
      const target = event.target;
      details.target = target && target.nodeType === 1 ? target.localName + (target.id ? '#' + target.id : '') : null;
      fetch('/__mervo_test/event', { method: 'POST', cache: 'no-store', keepalive: true,
                                      body: JSON.stringify({ page, type: event.type, details }) });
    }, true);
  }
  return true;
})()
"""


class PageServer:
    """Loopback proxy serving the test hosts. Start with start(); stop()."""

    def __init__(self) -> None:
        self._routes: dict[str, Route] = {}
        self._unreachable: set[str] = set()
        self._lock = threading.Condition()
        # Scripts not yet taken, each addressed to one page (or, before any
        # page has loaded, to the first page that polls).
        self._pending_jobs: list[dict] = []
        self._results: dict[int, dict] = {}
        self._next_job = 1
        self._gates: list[Gate] = []
        self.page_loads: list[PageLoad] = []
        self.page_events: list[PageEvent] = []
        self.reports: list[Any] = []
        self.requests: list[Request] = []
        self._server: Optional[socketserver.ThreadingTCPServer] = None
        self._thread: Optional[threading.Thread] = None
        cert, key = test_certificate()
        self.certificate_path = cert
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(cert, key)
        self._tls.set_alpn_protocols(["http/1.1"])

    # Route table -------------------------------------------------------------

    def route(self, url: str, route: Route) -> None:
        """Serves url (scheme://host/path, query ignored) with a page text,
        a Response, or a function of the Request returning a Response."""
        parsed = urllib.parse.urlsplit(url)
        self._routes[f"{parsed.scheme}://{parsed.netloc}{parsed.path or '/'}"] = route

    def hold(self, url: str, route: Route) -> Gate:
        """Serves url like route(), but every answer waits until the returned
        gate is opened: the request arrives (wait_for_request) and stays in
        flight for as long as the test needs."""
        gate = Gate()
        with self._lock:
            self._gates.append(gate)

        def held(request: Request) -> Response:
            response = self._resolve(route, request)
            return Response(response.body, response.status, response.content_type, dict(response.headers),
                            response.delay, response.inject_helper, gate)

        self.route(url, held)
        return gate

    def unreachable(self, host: str) -> None:
        """Connections to host fail as if the site could not be reached."""
        self._unreachable.add(host)

    def reachable(self, host: str) -> None:
        """Undoes unreachable(host)."""
        self._unreachable.discard(host)

    @property
    def proxy_uri(self) -> str:
        assert self._server is not None
        return f"http://127.0.0.1:{self._server.server_address[1]}"

    # Script evaluation ---------------------------------------------------------

    @property
    def current_page(self) -> Optional[PageLoad]:
        """The page that said hello last (the one scripts go to by default)."""
        with self._lock:
            return self.page_loads[-1] if self.page_loads else None

    def execute(self, script: str, page: Optional[str] = None) -> int:
        """Queues script for a page without waiting: the page with id page,
        by default the page that loaded last (before any page has loaded, the
        first page that polls). A page that is navigating away never takes
        a script meant for the page that follows it."""
        with self._lock:
            job_id = self._next_job
            self._next_job += 1
            if page is None and self.page_loads:
                page = self.page_loads[-1].page_id
            self._pending_jobs.append({"id": job_id, "script": script, "page": page})
            self._lock.notify_all()
        return job_id

    def evaluate(self, script: str, timeout: float = EVENT_TIMEOUT, page: Optional[str] = None) -> Any:
        """Runs script in the page (an expression or statements; a promise is
        awaited) and returns its JSON value. Raises ScriptError if it throws.
        The page is the one that loaded last unless page names another."""
        job_id = self.execute(script, page)
        with self._lock:
            if not self._lock.wait_for(lambda: job_id in self._results, timeout):
                self._pending_jobs = [job for job in self._pending_jobs if job["id"] != job_id]
                raise HarnessError(f"no page answered script within {timeout:.1f}s: {script[:120]}")
            result = self._results.pop(job_id)
        if not result.get("ok"):
            raise ScriptError(result.get("error", "unknown error"))
        return result.get("value")

    def wait_for_page_loads(self, count: int, timeout: float = EVENT_TIMEOUT) -> PageLoad:
        """Waits until count pages (in all) have run the helper, that is, their
        loads have committed; returns the last."""
        with self._lock:
            if not self._lock.wait_for(lambda: len(self.page_loads) >= count, timeout):
                raise HarnessError(f"timed out waiting for page load #{count}")
            return self.page_loads[count - 1]

    def wait_for_page_finished(self, count: int = 1, timeout: float = EVENT_TIMEOUT) -> PageLoad:
        """Waits until page load #count has fired its load event (its
        subresources have arrived); returns it."""
        load = self.wait_for_page_loads(count, timeout)
        with self._lock:
            if not self._lock.wait_for(lambda: load.finished is not None, timeout):
                raise HarnessError(f"timed out waiting for page load #{count} ({load.url}) to finish")
        return load

    def wait_for_painted(self, condition: str = "true", timeout: float = EVENT_TIMEOUT) -> None:
        """Waits until the JavaScript condition holds in the current page and
        the frame that shows it has been painted (two animation frames
        later): take the screenshot after this. The pixels may reach the
        screen a moment later still, so check them with wait_for_screen."""
        self.evaluate(_PAINTED_SCRIPT % condition, timeout)

    def wait_for_report(self, count: int = 1, timeout: float = EVENT_TIMEOUT) -> Any:
        with self._lock:
            if not self._lock.wait_for(lambda: len(self.reports) >= count, timeout):
                raise HarnessError(f"timed out waiting for report #{count}")
            return self.reports[count - 1]

    def wait_for_request(self, match: Union[str, Callable[[Request], bool]], count: int = 1,
                         timeout: float = EVENT_TIMEOUT) -> Request:
        """Waits until count requests matching have arrived (match is a URL,
        query included when it has one, or a predicate); returns the last."""
        predicate = match if callable(match) else (lambda request: request.url == match)
        with self._lock:
            def matching() -> list[Request]:
                return [request for request in self.requests if predicate(request)]
            if not self._lock.wait_for(lambda: len(matching()) >= count, timeout):
                raise HarnessError(f"timed out waiting for request #{count} to {match}")
            return matching()[count - 1]

    def watch_page_events(self, *types: str, page: Optional[str] = None) -> None:
        """Has the page report every DOM event of these types (mousedown,
        keydown, dragenter...) as it reaches the window; wait for them with
        wait_for_page_event. Real input from the display arrives there as
        proof that the shell passed it on."""
        self.evaluate(_WATCH_EVENTS_SCRIPT % json.dumps(list(types)), page=page)

    def wait_for_page_event(self, type: str, count: int = 1,  # noqa: A002 - the DOM's name
                            timeout: float = EVENT_TIMEOUT) -> PageEvent:
        """Waits until the pages have reported count events of the type in
        all; returns the last."""
        with self._lock:
            def matching() -> list[PageEvent]:
                return [event for event in self.page_events if event.type == type]
            if not self._lock.wait_for(lambda: len(matching()) >= count, timeout):
                raise HarnessError(f"timed out waiting for page event {type} #{count}")
            return matching()[count - 1]

    def page_event_count(self, type: str) -> int:  # noqa: A002 - the DOM's name
        with self._lock:
            return sum(1 for event in self.page_events if event.type == type)

    # Serving -------------------------------------------------------------------

    def start(self) -> "PageServer":
        owner = self

        class ProxyServer(socketserver.ThreadingTCPServer):
            daemon_threads = True
            allow_reuse_address = True

        class ProxyHandler(_RequestHandler):
            server_owner = owner
            scheme = "http"
            tunnel_host = None

        self._server = ProxyServer(("127.0.0.1", 0), ProxyHandler)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        with self._lock:
            gates = list(self._gates)
        for gate in gates:  # let held answers end with the test
            gate.open()
        if self._server:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    def _answer(self, request: Request) -> Response:
        with self._lock:
            self.requests.append(request)
            self._lock.notify_all()
        if request.path.startswith(HARNESS_PATH_PREFIX):
            return self._answer_harness(request)
        if request.path == REPORT_PATH and request.method == "POST":
            try:
                value: Any = request.json()
            except ValueError:
                value = request.body.decode("utf-8", "replace")
            with self._lock:
                self.reports.append(value)
                self._lock.notify_all()
            return Response(b"", status=204, content_type="text/plain")
        route = self._routes.get(f"{request.scheme}://{request.host}{request.path}")
        if route is None:
            return Response("not found", status=404, content_type="text/plain")
        return self._resolve(route, request)

    @staticmethod
    def _resolve(route: Route, request: Request) -> Response:
        if isinstance(route, str):
            return Response(route)
        if isinstance(route, Response):
            return route
        return route(request)

    def _take_job(self, page: Optional[str]) -> Optional[dict]:
        """Takes the first script for page (or for any page), waiting up to
        POLL_SECONDS; holds the lock."""
        def first() -> Optional[dict]:
            for job in self._pending_jobs:
                if job["page"] is None or page is None or job["page"] == page:
                    return job
            return None
        job = self._lock.wait_for(first, POLL_SECONDS)
        if job is not None:
            self._pending_jobs.remove(job)
        return job

    def _answer_harness(self, request: Request) -> Response:
        name = request.path[len(HARNESS_PATH_PREFIX):]
        if name == "hello":
            info = request.json()
            with self._lock:
                self.page_loads.append(PageLoad(info["page"], info["url"], time.monotonic()))
                self._lock.notify_all()
            return Response(b"", status=204, content_type="text/plain", inject_helper=False)
        if name == "loaded":
            page = request.json()["page"]
            with self._lock:
                for load in self.page_loads:
                    if load.page_id == page and load.finished is None:
                        load.finished = time.monotonic()
                self._lock.notify_all()
            return Response(b"", status=204, content_type="text/plain", inject_helper=False)
        if name == "event":
            info = request.json()
            with self._lock:
                self.page_events.append(PageEvent(str(info.get("page")), str(info.get("type")),
                                                  dict(info.get("details") or {}), time.monotonic()))
                self._lock.notify_all()
            return Response(b"", status=204, content_type="text/plain", inject_helper=False)
        if name == "poll":
            page = urllib.parse.parse_qs(request.query).get("page", [None])[0]
            with self._lock:
                job = self._take_job(page)
            if job is None:
                return Response(b"", status=204, content_type="text/plain", inject_helper=False)
            return Response(json.dumps({"id": job["id"], "script": job["script"]}),
                            content_type="application/json", inject_helper=False)
        if name == "result":
            result = request.json()
            with self._lock:
                self._results[int(result["id"])] = result
                self._lock.notify_all()
            return Response(b"", status=204, content_type="text/plain", inject_helper=False)
        return Response("unknown harness path", status=404, content_type="text/plain")

    def _is_unreachable(self, host: str) -> bool:
        return host in self._unreachable


class _RequestHandler(http.server.BaseHTTPRequestHandler):
    """Serves one connection: proxy requests, or the requests inside a TLS
    tunnel opened by CONNECT."""

    protocol_version = "HTTP/1.1"
    server_owner: PageServer
    scheme: str
    tunnel_host: Optional[str]

    def log_message(self, format: str, *args: Any) -> None:  # noqa: A002 - base class name
        pass

    def do_CONNECT(self) -> None:
        host, _, port = self.path.rpartition(":")
        owner = self.server_owner
        if owner._is_unreachable(host):
            # As a host that refuses the connection: no answer at all.
            self.close_connection = True
            return
        if port != "443" or host not in TEST_HOSTS:
            self.send_response(502)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            return
        self.send_response(200, "Connection Established")
        self.end_headers()
        self.wfile.flush()
        try:
            tls = owner._tls.wrap_socket(self.connection, server_side=True)
        except (ssl.SSLError, OSError):
            self.close_connection = True
            return

        class TunnelHandler(_RequestHandler):
            server_owner = owner
            scheme = "https"
            tunnel_host = host

        try:
            TunnelHandler(tls, self.client_address, self.server)
        except (ssl.SSLError, OSError):
            pass
        finally:
            tls.close()
        self.close_connection = True

    def _serve(self) -> None:
        owner = self.server_owner
        if self.tunnel_host is not None:
            host = self.tunnel_host
            target = urllib.parse.urlsplit(self.path)
            path, query = target.path or "/", target.query
        else:
            target = urllib.parse.urlsplit(self.path)
            host, path, query = target.hostname or "", target.path or "/", target.query
            if target.scheme != "http" or owner._is_unreachable(host):
                self.send_error(502)
                return
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        request = Request(self.command, self.scheme, host, path, query,
                          {k: v for k, v in self.headers.items()}, body)
        try:
            response = owner._answer(request)
        except Exception as error:  # a test's handler failed: show it in the page
            response = Response(f"handler error: {error!r}", status=500, content_type="text/plain")
        if response.delay:
            time.sleep(response.delay)
        if response.gate is not None:
            response.gate.wait()
        payload = response.body.encode("utf-8") if isinstance(response.body, str) else response.body
        if response.inject_helper and response.content_type.startswith("text/html"):
            payload = _inject(payload.decode("utf-8"), _helper_script()).encode("utf-8")
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        self.send_header("Cache-Control", "no-store")
        for name, value in response.headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)
        self.wfile.flush()

    do_GET = _serve
    do_POST = _serve
    do_HEAD = _serve
    do_PUT = _serve
    do_DELETE = _serve
    do_OPTIONS = _serve
    do_PATCH = _serve


# --- Display ----------------------------------------------------------------------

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
            [_require_tool("Xvfb"), "-displayfd", str(write_end), "-screen", "0",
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
            self._wm = subprocess.Popen([_require_tool("openbox"), "--sm-disable"], env=self.env,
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


# --- Shell ------------------------------------------------------------------------

def test_host_path() -> str:
    path = os.environ.get("MERVO_TEST_HOST")
    if not path or not os.path.exists(path):
        raise HarnessError("MERVO_TEST_HOST must name the built mervo_desktop_test_host")
    return path


class Shell:
    """The test host process on a display, its network routed to a PageServer."""

    WINDOW_TITLE = "Mervo"

    def __init__(self, display: Display, server: Optional[PageServer],
                 extra_args: tuple[str, ...] = (), home: Optional[str] = None,
                 executable: Optional[str] = None, environment: Optional[dict] = None,
                 untrusted_hosts: tuple[str, ...] = ()) -> None:
        self.display = display
        # A home folder given by the test outlives this shell (a later shell
        # may start on the same data); otherwise the shell has its own.
        self._owns_home = home is None
        self.home = home if home is not None else tempfile.mkdtemp(prefix="mervo-e2e-home-")
        env = dict(display.env)
        env.update(
            HOME=self.home,
            XDG_DATA_HOME=os.path.join(self.home, "data"),
            XDG_CACHE_HOME=os.path.join(self.home, "cache"),
            XDG_CONFIG_HOME=os.path.join(self.home, "config"),
            XDG_RUNTIME_DIR=self.home,
            NO_AT_BRIDGE="1",
            GDK_BACKEND="x11",
            # No session bus unless a test brings one: shells of tests that
            # run side by side must not find each other.
            DBUS_SESSION_BUS_ADDRESS=f"unix:path={os.path.join(self.home, 'no-session-bus')}",
        )
        env.update(environment or {})
        args = [executable or test_host_path()]
        if server is not None:
            args += ["--proxy", server.proxy_uri, "--certificate", server.certificate_path]
            for host in TEST_HOSTS:
                if host not in untrusted_hosts:
                    args += ["--certificate-host", host]
        args += list(extra_args)
        self.started_at = time.monotonic()
        # Named per shell, as shells may share a home folder.
        stdout_fd, self._stdout_path = tempfile.mkstemp(prefix="stdout-", suffix=".txt", dir=self.home)
        stderr_fd, self._stderr_path = tempfile.mkstemp(prefix="stderr-", suffix=".txt", dir=self.home)
        with os.fdopen(stdout_fd, "wb") as stdout, os.fdopen(stderr_fd, "wb") as stderr:
            self.process = subprocess.Popen(args, env=env, stdout=stdout, stderr=stderr,
                                            start_new_session=True)
        self._window: Optional[int] = None

    def elapsed(self) -> float:
        return time.monotonic() - self.started_at

    @property
    def stderr(self) -> str:
        with open(self._stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    @property
    def stdout(self) -> str:
        with open(self._stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait(self, timeout: float) -> int:
        return self.process.wait(timeout)

    def send_signal(self, number: int) -> None:
        """Sends a signal to the shell's own process (not its web engine's)."""
        self.process.send_signal(number)

    def engine_processes(self, name: str = "WebKitWebProcess") -> list[int]:
        """Live processes of the web engine under the shell, by program name
        (WebKitWebProcess, WebKitNetworkProcess)."""
        parents: dict[int, int] = {}
        names: dict[int, str] = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                    stat = f.read()
            except OSError:
                continue
            # pid (comm) state ppid ...: comm may hold spaces and parentheses.
            comm = stat[stat.index("(") + 1: stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            if fields[0] == "Z":
                continue
            parents[int(entry)] = int(fields[1])
            names[int(entry)] = comm

        def under_shell(pid: int) -> bool:
            while pid > 1:
                pid = parents.get(pid, 0)
                if pid == self.process.pid:
                    return True
            return False
        # The kernel keeps 15 characters of the program name.
        return [pid for pid, comm in names.items() if comm == name[:15] and under_shell(pid)]

    def wait_for_engine_exit(self, timeout: float = 30.0) -> None:
        """After the shell has ended: waits until the web engine's processes,
        which share the shell's process group, have ended too."""
        def group_gone() -> bool:
            try:
                os.killpg(self.process.pid, 0)
            except ProcessLookupError:
                return True
            return False
        wait_until(group_gone, timeout, 0.05, "the web engine's processes to end")

    def window(self, timeout: float = EVENT_TIMEOUT) -> int:
        """The main window's X id (found once; the window may be hidden)."""
        if self._window is None:
            def find() -> Optional[int]:
                if self.process.poll() is not None:
                    raise HarnessError(f"the shell exited with {self.process.returncode}: {self.stderr}")
                for window in self.display.find_windows(self.WINDOW_TITLE, self.process.pid):
                    if self.display.geometry(window).width > 1:
                        return window
                return None
            self._window = wait_until(find, timeout, 0.1, "the main window to exist")
            self.display.events.watch_window(self._window)
        return self._window

    def created_at(self) -> float:
        """When the X server created the main window (monotonic seconds), read
        from the event log however late the harness found the window."""
        created = self.display.created_at(self.window())
        if created is None:
            raise HarnessError("the main window's creation was not seen")
        return created

    def geometry(self) -> Geometry:
        return self.display.geometry(self.window())

    def is_viewable(self) -> bool:
        return self.geometry().viewable

    def wait_viewable(self, timeout: float = EVENT_TIMEOUT) -> None:
        wait_until(self.is_viewable, timeout, 0.05, "the main window to be shown")

    def wait_hidden(self, timeout: float = EVENT_TIMEOUT) -> None:
        wait_until(lambda: not self.is_viewable(), timeout, 0.05, "the main window to be hidden")

    def is_active(self) -> bool:
        return self.display.active_window() == self.window()

    def wait_active(self, timeout: float = EVENT_TIMEOUT) -> None:
        """Waits until the main window is the window manager's active window."""
        wait_until(self.is_active, timeout, 0.05, "the main window to take focus")

    def wait_geometry(self, predicate: Callable[[Geometry], Any], timeout: float = EVENT_TIMEOUT,
                      message: str = "the main window's geometry") -> Geometry:
        """Waits until predicate holds for the main window's geometry; returns it."""
        found: list[Geometry] = []

        def check() -> bool:
            geometry = self.geometry()
            found[:] = [geometry]
            return bool(predicate(geometry))
        try:
            wait_until(check, timeout, 0.05, message)
        except HarnessError as error:
            raise HarnessError(f"{error}; last seen {found[0] if found else None}") from None
        return found[0]

    def mapped_at(self, after: int = 0, timeout: float = EVENT_TIMEOUT) -> float:
        """When the main window was next mapped after the mark (monotonic
        seconds), waiting for it."""
        return self.display.wait_for_event("map", self.window(), after, timeout).time

    def close(self) -> None:
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.process.wait(5)
        if self._owns_home:
            shutil.rmtree(self.home, ignore_errors=True)


# --- Test case ----------------------------------------------------------------------

class ShellTestCase(unittest.TestCase):
    """Each test gets its own display, page server and (on start_shell) shell.

    Fill routes with self.server.route(...) before self.start_shell()."""

    window_manager = True

    def setUp(self) -> None:
        self.display = Display(window_manager=self.window_manager)
        self.addCleanup(self.display.close)
        self.server = PageServer().start()
        self.addCleanup(self.server.stop)
        self.shell: Optional[Shell] = None

    def start_shell(self, *extra_args: str, routed: bool = True, home: Optional[str] = None,
                    executable: Optional[str] = None, environment: Optional[dict] = None,
                    untrusted_hosts: tuple[str, ...] = ()) -> Shell:
        """Starts the test host, or another build of the shell (executable;
        only the test host can be routed to the page server). With home
        (from make_home) it keeps its data there; environment adds to or
        overrides its variables; untrusted_hosts are served with the test
        certificate but the shell does not trust it for them."""
        self.shell = Shell(self.display, self.server if routed else None, tuple(extra_args), home=home,
                           executable=executable, environment=environment, untrusted_hosts=untrusted_hosts)
        self.addCleanup(self.shell.close)
        return self.shell

    def record_launches(self) -> str:
        """The file to pass with the test host's --record-launches: what the
        shell would hand to the system's launcher, one JSON line each."""
        if getattr(self, "_launch_record", None) is None:
            folder = tempfile.mkdtemp(prefix="mervo-e2e-launches-")
            self.addCleanup(shutil.rmtree, folder, True)
            self._launch_record = os.path.join(folder, "launches.jsonl")
        return self._launch_record

    def launches(self) -> list[dict]:
        """What the shell handed to the launcher so far (record_launches)."""
        try:
            with open(self.record_launches(), encoding="utf-8") as lines:
                return [json.loads(line) for line in lines if line.strip()]
        except FileNotFoundError:
            return []

    def make_home(self) -> str:
        """A home folder that several shells of this test can share in turn."""
        home = tempfile.mkdtemp(prefix="mervo-e2e-home-")
        self.addCleanup(shutil.rmtree, home, True)
        return home

    def evaluate(self, script: str, timeout: float = EVENT_TIMEOUT) -> Any:
        return self.server.evaluate(script, timeout)

    def native_drag(self, start: tuple[int, int], step: tuple[int, int], steps: int = 10,
                    move: Optional[bool] = None,
                    before_release: Optional[Callable[[], Any]] = None) -> XEvent:
        """A real press at start (screen coordinates), moved by step, steps
        times, then released, each step waiting for proof that the last one
        arrived: after the press, the shell's native drag has begun (see
        Display.wait_for_drag_begun; move picks a move or a resize drag);
        each motion is on the X server before the next; before the release,
        before_release() holds (wait there for the window to follow the
        pointer). Returns the drag-begun event."""
        window = self.shell.window() if self.shell else None
        if window is None:
            raise HarnessError("native_drag needs a started shell")
        self.display.move_pointer(*start)
        mark = self.display.mark()
        self.display.press()
        try:
            begun = self.display.wait_for_drag_begun(window, mark, move=move)
            for i in range(1, steps + 1):
                self.display.move_pointer(start[0] + step[0] * i, start[1] + step[1] * i)
            if before_release is not None:
                before_release()
        finally:
            self.display.release()
        return begun

    def screenshot_path(self, name: str) -> str:
        """Where the screenshot called name goes: the build's e2e folder."""
        directory = os.environ.get("MERVO_E2E_ARTIFACTS", os.path.join(tempfile.gettempdir(),
                                                                        "mervo-e2e-artifacts"))
        os.makedirs(directory, exist_ok=True)
        return os.path.join(directory, f"{self.id()}.{name}.png")

    def screenshot(self, name: str) -> str:
        """Saves a screenshot of the whole display under the build's e2e folder."""
        return self.display.screenshot(self.screenshot_path(name))

    def wait_for_screen(self, name: str, predicate: Callable[[str], Any], timeout: float = EVENT_TIMEOUT,
                        message: str = "the screen to show it") -> Any:
        """Screenshots (saved as name) until predicate(path) is truthy."""
        return self.display.wait_for_screen(predicate, self.screenshot_path(name), timeout, message)
