"""Start-up, measured from outside, in one run on one machine: the shell
(the test host: the shipped start-up, routed through the harness's proxy)
beside a bare WebKitGTK program (mervo_bare_engine: one window, shown when
its first load finishes), the engine floor (mervo_engine_floor --idle: its
window shown at once) and, when MERVO_BASELINE_TEST_HOST names one, another
build of the test host (today's main, say). Each start is a new process
with a new home folder, on a private session bus as on a desktop, loading
the start page over loopback https through the proxy; the programs take
turns, round by round.

- window shown: process start to the X server's map of the window
  manager's frame around the program's window (the window on screen),
  on a quiet machine and beside two busy processes that the benchmark
  starts itself;
- first paint: process start to the page's first contentful paint, as
  the engine's paint timing reports it (performance.timeOrigin plus the
  first-contentful-paint entry), with the proxy adding 100 ms to every new
  connection, as a distant server does;
- idle memory: resident memory of the program and its web engine
  processes, three seconds after the page has painted.

Prints one table (bench_table.py) and the start-up's timeline, quiet and
loaded: the programs' own steps (the test host's --report-startup, the bare
program's --report), the proxy's tunnel and the page's navigation timing,
medians in milliseconds since process start. Asserts nothing.
MERVO_BENCH_ROUNDS and MERVO_BENCH_BUSY change the number of rounds (5)
and of busy processes (2). Needs the benchmarks built
(MERVO_BUILD_BENCHMARKS=ON):

  MERVO_TEST_HOST=build/shell/tests/e2e/mervo_desktop_test_host \\
  [MERVO_BASELINE_TEST_HOST=/path/to/main/mervo_desktop_test_host] \\
  PYTHONPATH=shell/tests/e2e/harness python3 -m unittest -v bench_startup
"""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from dataclasses import dataclass, field
from typing import Optional

from bench_table import Row, format_table
from mervo_e2e import START_URL, Display, PageServer, PrivateSessionBus, Response, test_host_path, tree_rss_kib

ROUNDS = int(os.environ.get("MERVO_BENCH_ROUNDS", "5"))
CONNECTION_DELAY = 0.1
IDLE_SECONDS = 3  # the idle state is itself what is measured
BUSY_PROCESSES = int(os.environ.get("MERVO_BENCH_BUSY", "2"))
START_HOST = "app.mervo.io"
TIMEOUT = 60.0

# The start page: text to paint, and a report of its paint and navigation
# timing once both exist (the window is hidden until the load finishes, so
# the first paint comes after it in the shell and the bare program).
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Mervo</title>
<style>body { font: 16px sans-serif; margin: 40px; } h1 { color: #234; }</style></head>
<body><h1>Mervo</h1><p>Start page of the start-up benchmark.</p>
<script>
(() => {
  const look = () => {
    const paint = performance.getEntriesByName("first-contentful-paint")[0];
    if (!paint || document.readyState !== "complete") { requestAnimationFrame(look); return; }
    const navigation = performance.getEntriesByType("navigation")[0];
    fetch("/__report", { method: "POST", body: JSON.stringify({
      timeOrigin: performance.timeOrigin, firstPaint: paint.startTime,
      navigation: navigation ? navigation.toJSON() : null }) });
  };
  addEventListener("load", () => requestAnimationFrame(look));
})();
</script></body></html>"""

NAVIGATION_STEPS = ["fetchStart", "connectStart", "secureConnectionStart", "connectEnd", "requestStart",
                    "responseStart", "responseEnd", "domContentLoadedEventEnd", "loadEventEnd"]


@dataclass
class Start:
    """One start of one program: seconds from process start."""
    shown: float
    first_paint: float
    steps: dict = field(default_factory=dict)
    idle_kib: Optional[int] = None
    # What reached the proxy by the first paint: new connections, and the
    # requests other than the page's report.
    connections: int = 0
    requests: list = field(default_factory=list)


class Programs:
    """The programs' paths and arguments, routed to one page server."""

    def __init__(self, server: PageServer):
        folder = os.path.dirname(test_host_path())
        self.server = server
        self.shell = test_host_path()
        self.bare = os.path.join(folder, "mervo_bare_engine")
        self.floor = os.path.join(folder, "mervo_engine_floor")
        self.baseline = os.environ.get("MERVO_BASELINE_TEST_HOST") or None
        for path in (self.bare, self.floor):
            if not os.path.exists(path):
                raise unittest.SkipTest(f"{path} is not built (MERVO_BUILD_BENCHMARKS=ON)")
        if self.baseline and not os.path.exists(self.baseline):
            raise unittest.SkipTest(f"MERVO_BASELINE_TEST_HOST {self.baseline} does not exist")
        # A build from before the timeline has no --report-startup.
        with open(self.shell, "rb") as program:
            self.shell_reports_steps = b"--report-startup" in program.read()

    def arguments(self, name: str) -> list:
        server = self.server
        routed = [START_URL, server.proxy_uri, server.certificate_path, START_HOST]
        if name == "bare":
            return [self.bare, *routed, "--report"]
        if name == "floor":
            return [self.floor, "--idle", *routed]
        host = self.shell if name == "shell" else self.baseline
        arguments = [host, "--proxy", server.proxy_uri, "--certificate", server.certificate_path,
                     "--certificate-host", START_HOST]
        # The baseline's steps are not needed.
        return arguments + (["--report-startup"] if name == "shell" and self.shell_reports_steps else [])


class StartupBench:
    """A display, a page server and a session bus for every start."""

    def __init__(self, test_case: unittest.TestCase):
        self.test_case = test_case
        self.display = Display()
        test_case.addCleanup(self.display.close)
        self.server = PageServer().start()
        test_case.addCleanup(self.server.stop)
        self.server.route(START_URL, Response(PAGE, inject_helper=False))
        self.bus = PrivateSessionBus(test_case)
        self.programs = Programs(self.server)

    def environment(self, home: str) -> dict:
        env = dict(self.display.env)
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_RUNTIME_DIR=home, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        env.update(self.bus.environment)
        return env

    def start(self, name: str, idle: bool = False) -> Start:
        """Starts the program, waits for its window on screen and its page's
        first paint (and the idle memory), and ends it."""
        home = tempfile.mkdtemp(prefix="mervo-bench-home-")
        reports = len(self.server.reports)
        tunnels = len(self.server.tunnels)
        connections = len(self.server.connections)
        requests = len(self.server.requests)
        mark = self.display.mark()
        lines: list = []
        started_wall = time.time()
        started = time.monotonic()
        process = subprocess.Popen(self.programs.arguments(name), env=self.environment(home),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        reader = threading.Thread(target=lambda: lines.extend(process.stdout), daemon=True)
        reader.start()
        try:
            # The window manager reparents a window it manages into its frame
            # when the window asks to be mapped, then maps the frame.
            reparent = self.display.events.wait_for(lambda e: e.kind == "reparent", TIMEOUT, mark,
                                                    f"{name}'s window to be managed")
            frame = reparent.details["parent"]
            shown = self.display.events.wait_for(lambda e: e.kind == "map" and e.window == frame, TIMEOUT,
                                                 mark, f"{name}'s window to be shown").time - started
            report = self.server.wait_for_report(reports + 1, TIMEOUT)
            first_paint = (report["timeOrigin"] + report["firstPaint"]) / 1000 - started_wall
            # Those before the paint: the report may need one of its own.
            opened = sum(1 for at in self.server.connections[connections:] if at < started + first_paint)
            asked = [r.url for r in self.server.requests[requests:] if r.path != "/__report"]
            idle_kib = None
            if idle:
                time.sleep(IDLE_SECONDS)
                idle_kib = tree_rss_kib(process.pid)
        finally:
            end_group(process)
            reader.join(5)
            process.stdout.close()
            shutil.rmtree(home, ignore_errors=True)
        steps = {}
        for line in lines:
            parts = line.split()
            if len(parts) == 3 and parts[0] in ("startup-step", "step"):
                steps.setdefault(parts[1], float(parts[2]) - started)
        steps["window-shown (X)"] = shown
        for host, at in self.server.tunnels[tunnels:tunnels + 1]:
            steps[f"proxy: CONNECT {host}"] = at - started
        origin = report["timeOrigin"] / 1000 - started_wall
        steps["page: time origin"] = origin
        for key in NAVIGATION_STEPS:
            value = (report.get("navigation") or {}).get(key)
            if value:
                steps[f"page: {key}"] = origin + value / 1000
        steps["page: first contentful paint"] = first_paint
        return Start(shown, first_paint, steps, idle_kib, opened, asked)


def end_group(process: subprocess.Popen) -> None:
    """Ends the program and its engine processes (its process group), and
    waits until they are gone, so that the next start has the machine."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait(10)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.killpg(process.pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.02)


class BusyProcesses:
    """Processes that keep a core busy each, at normal priority, each in a
    session of its own as another application's would be."""

    def __init__(self, count: int):
        self.processes = [subprocess.Popen([sys.executable, "-c", "while True: pass"], start_new_session=True)
                          for _ in range(count)]

    def stop(self) -> None:
        for process in self.processes:
            process.kill()
            process.wait(10)


def alternate(names: list, round_index: int) -> list:
    """The order of the programs in a round: reversed every other round, so
    that neither is always first after a pause."""
    return names if round_index % 2 == 0 else list(reversed(names))


def traffic(starts: dict) -> str:
    """The connections each program opened and what it asked for, per start."""
    lines = []
    for name, runs in starts.items():
        asked = sorted({", ".join(start.requests) for start in runs})
        lines.append(f"{name}: new connections by the first paint {[start.connections for start in runs]}, "
                     f"requests {' | '.join(asked)}")
    return "\n".join(lines)


def timeline(starts: dict) -> str:
    """Median milliseconds since process start of each step, per column."""
    columns = list(starts)
    names: dict = {}
    for column in columns:
        for start in starts[column]:
            for step, at in start.steps.items():
                names.setdefault(step, []).append(at)
    order = sorted(names, key=lambda step: statistics.median(names[step]))
    header = ["step"] + columns
    rows = []
    for step in order:
        cells = [step]
        for column in columns:
            values = [s.steps[step] for s in starts[column] if step in s.steps]
            cells.append(f"{statistics.median(values) * 1000:.0f}" if values else "-")
        rows.append(cells)
    widths = [max(len(row[i]) for row in [header] + rows) for i in range(len(header))]
    lines = ["timeline: median ms since process start",
             " | ".join(h.ljust(w) for h, w in zip(header, widths)), "-+-".join("-" * w for w in widths)]
    lines += [" | ".join(c.ljust(w) for c, w in zip(row, widths)) for row in rows]
    return "\n".join(lines)


def measure(test_case: unittest.TestCase, rounds: int = ROUNDS):
    """Runs every phase; returns the rows of the table and the timeline's
    text."""
    bench = StartupBench(test_case)
    baseline = bench.programs.baseline is not None
    quiet = {name: [] for name in ["bare", "floor", "shell"] + (["main"] if baseline else [])}
    for index in range(rounds):
        for name in alternate(list(quiet), index):
            quiet[name].append(bench.start(name, idle=True))

    loaded = {"bare": [], "shell": []}
    busy = BusyProcesses(BUSY_PROCESSES)
    try:
        for index in range(rounds):
            for name in alternate(list(loaded), index):
                loaded[name].append(bench.start(name))
    finally:
        busy.stop()

    slow = {name: [] for name in ["floor", "shell"] + (["main"] if baseline else [])}
    bench.server.delay_new_connections(CONNECTION_DELAY)
    try:
        for index in range(rounds):
            for name in alternate(list(slow), index):
                slow[name].append(bench.start(name))
    finally:
        bench.server.delay_new_connections(0)

    def values(starts, what):
        return [getattr(start, what) for start in starts]

    def mib(starts):
        return [start.idle_kib / 1024 for start in starts]

    rows = [
        Row("start-up to the window shown, quiet, vs bare program", "s", values(quiet["bare"], "shown"),
            values(quiet["shell"], "shown"), "<= 1.00"),
        Row(f"start-up to the window shown, {BUSY_PROCESSES} busy processes, vs bare program", "s",
            values(loaded["bare"], "shown"), values(loaded["shell"], "shown"), "<= 1.00"),
        Row(f"first paint, {CONNECTION_DELAY * 1000:.0f} ms per new connection, vs floor", "s",
            values(slow["floor"], "first_paint"), values(slow["shell"], "first_paint"), "<= 0.85"),
        Row("first paint, quiet, vs floor", "s", values(quiet["floor"], "first_paint"),
            values(quiet["shell"], "first_paint")),
        Row("first paint, quiet, vs bare program", "s", values(quiet["bare"], "first_paint"),
            values(quiet["shell"], "first_paint")),
        Row("idle memory with the web processes, vs floor", "MiB", mib(quiet["floor"]), mib(quiet["shell"])),
    ]
    if baseline:
        rows += [
            Row("start-up to the window shown, quiet, vs baseline build", "s", values(quiet["main"], "shown"),
                values(quiet["shell"], "shown"), "<= 1.02"),
            Row("idle memory with the web processes, vs baseline build", "MiB", mib(quiet["main"]),
                mib(quiet["shell"]), "<= 1.02"),
            Row(f"first paint, {CONNECTION_DELAY * 1000:.0f} ms per new connection, vs baseline build", "s",
                values(slow["main"], "first_paint"), values(slow["shell"], "first_paint")),
        ]
    text = "\n\n".join([
        "quiet\n" + timeline({"bare": quiet["bare"], "shell": quiet["shell"]}),
        f"{BUSY_PROCESSES} busy processes\n" + timeline(loaded),
        f"{CONNECTION_DELAY * 1000:.0f} ms per new connection\n" + timeline({"floor": slow["floor"],
                                                                             "shell": slow["shell"]}),
        traffic(slow),
    ])
    return rows, text


def start_up_rows(test_case: unittest.TestCase, rounds: int = ROUNDS) -> list:
    """The start-up rows for another benchmark's table (bench_table.Row)."""
    rows, _ = measure(test_case, rounds)
    return rows


class StartupBenchmark(unittest.TestCase):
    def test_start_up_against_the_bare_program_and_the_floor(self):
        rows, text = measure(self)
        print("\n" + text + "\n", flush=True)
        print(format_table(rows, f"start-up: medians of {ROUNDS} rounds, shell / baseline") + "\n", flush=True)


if __name__ == "__main__":
    unittest.main()
