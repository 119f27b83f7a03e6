"""PageServer: the test hosts' pages, served over a loopback proxy (proxy.py)
from the route table a test fills, and the harness's side of the page
helper script: running script in a page, and what pages reported (their
loads, DOM events, reports and requests)."""

from __future__ import annotations

import json
import socketserver
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass
from typing import Any, Callable, Optional, Union

from certificates import test_certificate
from harness_base import EVENT_TIMEOUT, HarnessError, ScriptError
from proxy import RequestHandler
from routes import Gate, Request, Response, Route

HARNESS_PATH_PREFIX = "/__mervo_test/"
REPORT_PATH = "/__report"

# How long a page's long poll stays open when there is no script for it.
POLL_SECONDS = 5.0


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
        # When each connection to the proxy was taken, and the hosts of the
        # tunnels opened (CONNECT) with their times.
        self.connections: list[float] = []
        self.tunnels: list[tuple[str, float]] = []
        self.connection_delay = 0.0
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

    def delay_new_connections(self, seconds: float) -> None:
        """Each new connection to the proxy waits this long before it is
        served, as one to a distant server does (0: none)."""
        self.connection_delay = seconds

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

        class ProxyHandler(RequestHandler):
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

    def _connection_accepted(self) -> None:
        with self._lock:
            self.connections.append(time.monotonic())

    def _tunnel_opened(self, host: str) -> None:
        with self._lock:
            self.tunnels.append((host, time.monotonic()))
            self._lock.notify_all()

    def _is_unreachable(self, host: str) -> bool:
        return host in self._unreachable


def navigate(server: PageServer, url: str, page_number: int) -> None:
    """Loads url in the window and waits until the new page has announced
    itself; later scripts go to that page."""
    server.execute(f"location.href = {url!r}")
    load = server.wait_for_page_loads(page_number)
    assert load.url == url, (load.url, url)
