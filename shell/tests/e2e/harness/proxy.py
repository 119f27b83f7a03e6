"""The page server's loopback proxy, one connection at a time: plain http
requests, and CONNECT tunnels to the test hosts in which TLS is terminated
with the test certificate. HTML answers get the page helper script
(page_helper.js) as the first element of their head."""

from __future__ import annotations

import http.server
import os
import socket
import ssl
import time
import urllib.parse
from typing import TYPE_CHECKING, Any, Optional

from harness_base import TEST_HOSTS
from routes import Request, Response

if TYPE_CHECKING:
    from page_server import PageServer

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


class RequestHandler(http.server.BaseHTTPRequestHandler):
    """Serves one connection: proxy requests, or the requests inside a TLS
    tunnel opened by CONNECT."""

    protocol_version = "HTTP/1.1"
    server_owner: "PageServer"
    scheme: str
    tunnel_host: Optional[str]

    def log_message(self, format: str, *args: Any) -> None:  # noqa: A002 - base class name
        pass

    def handle(self) -> None:
        # A new connection to a distant server costs round trips before
        # anything flows (PageServer.delay_new_connections).
        if self.tunnel_host is None:
            # Headers and body leave in separate writes: without this the
            # body waits for the client's delayed acknowledgement (40 ms).
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.server_owner._connection_accepted()
            if self.server_owner.connection_delay:
                time.sleep(self.server_owner.connection_delay)
        super().handle()

    def do_CONNECT(self) -> None:
        host, _, port = self.path.rpartition(":")
        owner = self.server_owner
        owner._tunnel_opened(host)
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

        class TunnelHandler(RequestHandler):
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
