"""Behind an office's HTTP proxy, named the system's way (the https_proxy
variable read by GIO's proxy resolver): when the proxy refuses the tunnel
to the app, cannot be reached, or asks for a sign-in the shell cannot
give, the window shows the offline page at once with the proxy's reason,
and the page's retry brings the app once the proxy lets the tunnel
through."""

import socket
import socketserver
import threading
import unittest
import urllib.parse

from mervo_e2e import START_URL, TEST_HOSTS, ShellTestCase, wait_until

APP_PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body><h1>Hosted</h1></body></html>"
OFFLINE_PAGE = "mervo://localhost/offline.html"

STATUS_LINES = {
    407: "407 Proxy Authentication Required",
    502: "502 Bad Gateway",
    503: "503 Service Unavailable",
    504: "504 Gateway Timeout",
}


def read_head(connection):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = connection.recv(4096)
        if not chunk:
            return None
        head += chunk
    return head


def relay(source, target):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            target.sendall(chunk)
    except OSError:
        pass
    finally:
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class OfficeProxy:
    """A loopback HTTP proxy that answers every tunnel request with the status
    in `refusal`, or, when it is None, opens the tunnel through the page
    server's own proxy."""

    def __init__(self, upstream_uri):
        upstream = urllib.parse.urlsplit(upstream_uri)
        self.upstream = (upstream.hostname, upstream.port)
        self.refusal = 502
        self.tunnel_requests = []
        owner = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                owner._serve(self.request)

        self._server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    @property
    def uri(self):
        return f"http://127.0.0.1:{self._server.server_address[1]}"

    def stop(self):
        self._server.shutdown()
        self._server.server_close()

    def _serve(self, client):
        head = read_head(client)
        if head is None:
            return
        self.tunnel_requests.append(head.split(b"\r\n", 1)[0].decode("latin-1"))
        refusal = self.refusal
        if refusal is not None:
            extra = 'Proxy-Authenticate: Basic realm="office"\r\n' if refusal == 407 else ""
            client.sendall(f"HTTP/1.1 {STATUS_LINES[refusal]}\r\n{extra}Content-Length: 0\r\n"
                           "Connection: close\r\n\r\n".encode("latin-1"))
            return
        upstream = socket.create_connection(self.upstream)
        upstream.sendall(head)
        back = threading.Thread(target=relay, args=(upstream, client), daemon=True)
        back.start()
        relay(client, upstream)
        back.join()
        upstream.close()


def finished_loads(shell):
    return [line[len("finished "):] for line in shell.stdout.splitlines() if line.startswith("finished ")]


def offline_fields(address):
    return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(address).fragment))


class OfflineBehindProxyTest(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server.route(START_URL, APP_PAGE)
        self.office = OfficeProxy(self.server.proxy_uri)
        self.addCleanup(self.office.stop)

    def start_behind(self, proxy_uri):
        """The shell with the system's proxy set to proxy_uri and no route of
        the test backend's own; it still trusts the test certificate."""
        certificate_args = ["--certificate", self.server.certificate_path]
        for host in TEST_HOSTS:
            certificate_args += ["--certificate-host", host]
        return self.start_shell(
            "--report-finished-loads", *certificate_args, routed=False,
            environment={"https_proxy": proxy_uri, "http_proxy": proxy_uri, "no_proxy": "",
                         # The desktop's own proxy settings stay out of the test.
                         "GSETTINGS_BACKEND": "memory"})

    def wait_for_offline_page(self, shell, reason):
        def shown():
            pages = [a for a in finished_loads(shell) if a.startswith(OFFLINE_PAGE + "#")]
            return pages[-1] if pages else None
        page = wait_until(shown, 30, 0.1, "the offline page to load")
        self.assertEqual(offline_fields(page), {"reason": reason, "retry": START_URL})
        # A finished load: shown now, not by the 15 s watchdog.
        shell.wait_viewable(timeout=10)
        self.screenshot(f"offline-{reason}")

    def test_a_refused_tunnel_shows_the_offline_page_until_the_proxy_lets_it_through(self):
        shell = self.start_behind(self.office.uri)
        self.wait_for_offline_page(shell, "proxy-refused")
        self.assertIn("CONNECT app.mervo.io:443 HTTP/1.1", self.office.tunnel_requests)
        self.assertEqual(self.server.page_loads, [])
        # The proxy reaches the app again: the page's own retry brings it.
        self.office.refusal = None
        self.assertEqual(self.server.wait_for_page_loads(1, timeout=60).url, START_URL)
        self.assertEqual(self.evaluate("history.length"), 1)

    def test_every_error_status_to_the_tunnel_is_the_proxys_refusal(self):
        for status, reason in ((503, "proxy-refused"), (504, "proxy-refused"), (407, "proxy-sign-in")):
            with self.subTest(status=status):
                self.office.refusal = status
                shell = self.start_behind(self.office.uri)
                self.wait_for_offline_page(shell, reason)
                shell.close()
        self.assertEqual(self.server.page_loads, [])

    def test_a_proxy_that_refuses_connections_cannot_be_reached(self):
        # Bound but not listening: every connection to it is refused.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        self.addCleanup(closed.close)
        shell = self.start_behind(f"http://127.0.0.1:{closed.getsockname()[1]}")
        self.wait_for_offline_page(shell, "proxy-unreachable")


if __name__ == "__main__":
    unittest.main()
