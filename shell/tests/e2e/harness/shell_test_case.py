"""ShellTestCase: the unittest base class that gives each test its own
display and page server, and starts shells on them."""

from __future__ import annotations

import json
import os
import shutil
import tempfile
import unittest
from typing import Any, Callable, Optional

from display import Display
from harness_base import EVENT_TIMEOUT, HarnessError
from page_server import PageServer
from shell_process import Shell
from x_events import XEvent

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
