"""Shell: the test host (the shipped start-up on the test backend) as a
process on a display, its network routed to a page server; its window,
its output and the web engine's processes under it."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import tempfile
import time
from typing import Any, Callable, Optional

from display import Display, Geometry
from harness_base import EVENT_TIMEOUT, TEST_HOSTS, HarnessError, wait_until
from page_server import PageServer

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
            XDG_STATE_HOME=os.path.join(self.home, "state"),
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
                                            stdin=subprocess.PIPE, start_new_session=True)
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

    def load(self, url: str) -> None:
        """The test host's main window loads url as the shell's own load
        (the shell's own pages are reached only so)."""
        self.process.stdin.write(url.encode() + b"\n")
        self.process.stdin.flush()

    def send_signal(self, number: int) -> None:
        """Sends a signal to the shell's own process (not its web engine's)."""
        self.process.send_signal(number)

    def kill_web_process(self) -> None:
        """Kills the page's web process, as a crash would end it."""
        for pid in wait_until(self.engine_processes, 20, 0.1, "the web process"):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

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
        if self.process.stdin is not None:
            self.process.stdin.close()
        if self._owns_home:
            shutil.rmtree(self.home, ignore_errors=True)


def tree_rss_kib(pid):
    """Resident memory of a process and its descendants (the web processes)."""
    total = 0
    pending = [pid]
    while pending:
        current = pending.pop()
        try:
            with open(f"/proc/{current}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
            with open(f"/proc/{current}/task/{current}/children") as children:
                pending.extend(int(child) for child in children.read().split())
        except FileNotFoundError:
            continue
    return total
