"""What every part of the end-to-end harness shares: the test hosts, the
screen, the bound of every wait, the harness's errors and the one polling
wait."""

from __future__ import annotations

import shutil
import time
from typing import Any, Callable

# Hosts the tests serve (names.md). Pages for any of these are trusted over
# https only through the per-run test certificate.
TEST_HOSTS = [
    "app.mervo.io",
    "www.app.mervo.io",
    "a.b.app.mervo.io",
    "app.mervo.io.evil.test",
    "mervo.io",
    "docs.mervo.io",
    "evil.test",
]
START_URL = "https://app.mervo.io/"

SCREEN_WIDTH = 1920
SCREEN_HEIGHT = 1080

# Bound of the harness's event waits. Only a failing test waits this long.
EVENT_TIMEOUT = 30.0


class HarnessError(Exception):
    pass


class ScriptError(HarnessError):
    """A script run through evaluate() threw; message holds the page's error."""


def require_tool(name: str) -> str:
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
