"""When the hosted app cannot be reached, the window shows the local offline
page at once, naming why; the page retries by itself and the hosted app then
replaces it without leaving it in the history. A server's own error page is
shown as it is."""

import unittest
import urllib.parse

from mervo_e2e import START_URL, Response, ShellTestCase, wait_until

APP_PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body><h1>Hosted</h1></body></html>"
OFFLINE_PAGE = "mervo://localhost/offline.html"


def finished_loads(shell):
    return [line[len("finished "):] for line in shell.stdout.splitlines() if line.startswith("finished ")]


def offline_fields(address):
    return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(address).fragment))


class OfflinePageTest(ShellTestCase):
    def wait_for_offline_page(self, shell):
        def shown():
            pages = [a for a in finished_loads(shell) if a.startswith(OFFLINE_PAGE + "#")]
            return pages[-1] if pages else None
        return wait_until(shown, 30, 0.1, "the offline page to load")

    def start_offline(self, reason, **shell_options):
        self.server.route(START_URL, APP_PAGE)
        shell = self.start_shell("--report-finished-loads", **shell_options)
        page = self.wait_for_offline_page(shell)
        self.assertEqual(offline_fields(page), {"reason": reason, "retry": START_URL})
        # A finished load: shown now, not by the 15 s watchdog.
        shell.wait_viewable(timeout=10)
        self.screenshot(f"offline-{reason}")
        return shell

    def test_an_unreachable_app_shows_the_offline_page_until_it_answers(self):
        self.server.unreachable("app.mervo.io")
        self.start_offline("unreachable")
        # Back on line: the page's own retry brings the app, in its place.
        self.server.reachable("app.mervo.io")
        self.assertEqual(self.server.wait_for_page_loads(1, timeout=60).url, START_URL)
        self.assertEqual(self.evaluate("history.length"), 1)

    def test_an_untrusted_certificate_is_never_bypassed(self):
        self.start_offline("certificate", untrusted_hosts=("app.mervo.io",))
        # No exception was made for the certificate: the app's page never loaded.
        self.assertEqual(self.server.page_loads, [])

    def test_an_http_error_is_the_sites_own_page(self):
        self.server.route(START_URL, Response(APP_PAGE, status=503))
        shell = self.start_shell("--report-finished-loads")
        self.assertEqual(self.server.wait_for_page_loads(1).url, START_URL)
        shell.wait_viewable()
        self.assertEqual(self.evaluate("location.href"), START_URL)
        self.assertFalse(any(a.startswith(OFFLINE_PAGE) for a in finished_loads(shell)))


if __name__ == "__main__":
    unittest.main()
