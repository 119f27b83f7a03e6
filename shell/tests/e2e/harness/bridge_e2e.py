"""Shared pieces of the bridge's end-to-end tests: the test host with the
test-only plugin, and the page they load."""

import os

from harness_base import START_URL
from shell_test_case import ShellTestCase

PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body><p>bridge</p></body></html>"


def bridge_test_host_path() -> str:
    """mervo_bridge_test_host, built next to the harness's test host."""
    path = os.environ.get("MERVO_BRIDGE_TEST_HOST")
    if not path:
        path = os.path.join(os.path.dirname(os.environ.get("MERVO_TEST_HOST", "")), "mervo_bridge_test_host")
    return path


class BridgeTestCase(ShellTestCase):
    """Starts the bridge test host on the hosted start page."""

    def start_bridge_shell(self, *args, page=PAGE, **options):
        """options as start_shell takes them (environment, home, ...); page
        is what the start address serves (text or a Response)."""
        host = bridge_test_host_path()
        if not os.path.exists(host):
            self.fail(f"{host} is not built (target mervo_bridge_test_host)")
        previous = os.environ.get("MERVO_TEST_HOST")
        os.environ["MERVO_TEST_HOST"] = host
        try:
            self.server.route(START_URL, page)
            shell = self.start_shell(*args, **options)
        finally:
            if previous is None:
                del os.environ["MERVO_TEST_HOST"]
            else:
                os.environ["MERVO_TEST_HOST"] = previous
        self.server.wait_for_page_loads(1)
        return shell
