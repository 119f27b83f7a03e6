"""The bridge against the engine's floor, in one run on one machine: the
shell (bridge test host) and mervo_engine_floor, a bare WebKitGTK program
whose page reaches the UI process through a message handler answered by
evaluating script and fetches or posts bytes over a custom scheme. Each
round starts both afresh (start-up and idle memory), then runs the same
page-side measurements in the floor and in the shell; prints every figure
as the shell's ratio to the floor, medians of the rounds, in one table
(harness/bench_table.py) and asserts nothing. Needs the benchmarks built
(MERVO_BUILD_BENCHMARKS=ON, target mervo_engine_floor):

  MERVO_TEST_HOST=build/shell/tests/e2e/mervo_desktop_test_host \\
  PYTHONPATH=shell/tests/e2e/harness python3 -m unittest -v bench_bridge_floor
"""

import json
import os
import subprocess
import tempfile
import time
import unittest

from bench_startup import start_up_rows
from bench_table import Row, format_table
from bridge_e2e import PAGE, BridgeTestCase
from mervo_e2e import START_URL, tree_rss_kib

SIXTEEN_MIB = 16 * 1024 * 1024
ROUNDS = 5

# %(setup)s defines call(payload) -> promise of the echoed payload,
# bigBytes(size) -> promise of an ArrayBuffer of size bytes (16 MiB by
# default), sendBytes(buffer) -> promise of the byte length that arrived,
# warm() -> promise of one small transfer each way (what a program sets up
# on its first transfer is not the transfer's), and peaks() -> promise of
# the UI process's peak memory during one of each transfer, or null where
# the harness measures it.
MEASURE = """
(async () => {
  %(setup)s
  const now = () => performance.now();
  const size = %(size)d;
  const payload = new Uint8Array(size);
  for (let i = 0; i < size; i += 4096) payload[i] = i & 255;
  const peakKiB = await peaks(payload.buffer);
  const sequential = async (count, payload) => {
    const start = now();
    for (let i = 0; i < count; i += 1) await call(payload);
    return (now() - start) * 1000 / count;
  };
  // Five bursts of count calls, each sent at once: one burst lasts about
  // a tenth of a second, short enough for one collection to halve it.
  const inFlight = async (count) => {
    const start = now();
    for (let burst = 0; burst < 5; burst += 1) {
      await Promise.all(Array.from({ length: count }, () => call({})));
    }
    return 5 * count / ((now() - start) / 1000);
  };
  // MiB a second, of the best of three after one to warm up (the engine,
  // and the memory either program takes the bytes into, are slower at
  // first).
  const bytesSpeed = async (transfer) => {
    await transfer();
    let best = Infinity;
    for (let i = 0; i < 3; i += 1) {
      const start = now();
      const length = await transfer();
      if (length !== size) throw new Error('short: ' + length);
      best = Math.min(best, now() - start);
    }
    return (size / (1024 * 1024)) / (best / 1000);
  };
  await sequential(300, {});
  const echo = { text: 'e'.repeat(5 * 1024) };
  return {
    sequentialUs: await sequential(10000, {}),
    inFlightPerSecond: await inFlight(1000),
    echo5kUs: await sequential(2000, echo),
    resultMiBPerSecond: await bytesSpeed(() => bigBytes().then((buffer) => buffer.byteLength)),
    payloadMiBPerSecond: await bytesSpeed(() => sendBytes(payload.buffer)),
    peakKiB,
  };
})()
"""

FLOOR_SETUP = """
  const pending = new Map();
  let next = 1;
  window.__floorReply = (id, value) => { const resolve = pending.get(id); pending.delete(id); resolve(value); };
  const call = (payload) => new Promise((resolve) => {
    const id = next++;
    pending.set(id, resolve);
    window.webkit.messageHandlers.call.postMessage(id + ' ' + JSON.stringify(payload));
  });
  const bigBytes = (size = %(size)d) => fetch('floor://bytes/' + size).then((response) => response.arrayBuffer());
  const sendBytes = (buffer) => fetch('floor://bytes', { method: 'POST', body: buffer })
    .then((response) => response.text()).then(Number);
  const warm = () => bigBytes(100000).then(() => sendBytes(new ArrayBuffer(100000)));
  const memory = (what) => window.webkit.messageHandlers.memory.postMessage(what);
  const peaks = async (buffer) => {
    await warm();
    await memory('start');
    await bigBytes();
    const result = await memory('end');
    await memory('start');
    await sendBytes(buffer);
    return { result, payload: await memory('end') };
  };
"""

SHELL_SETUP = """
  const b = window.__MERVO_BRIDGE__;
  const call = (payload) => b.invoke('plugin:bridge_test|echo', payload);
  const bigBytes = (size = %(size)d) => new Promise((resolve, reject) => {
    // A held message is collected after the end message may have come.
    const id = b.transformCallback((message) => {
      if (!message.end) { b.unregisterCallback(id); resolve(message.message); }
    });
    b.invoke('plugin:bridge_test|stream', { count: 1, size, bytes: true, onMessage: `__CHANNEL__:${id}` })
      .catch(reject);
  });
  const sendBytes = (buffer) => b.invoke('plugin:bridge_test|size', buffer);
  const warm = () => bigBytes(100000).then(() => sendBytes(new ArrayBuffer(100000)));
  const peaks = async () => null;
"""

# One transfer in the shell, for the harness to measure its peak memory.
SHELL_TRANSFER = "(async () => {%(setup)s\n return %(transfer)s; })()"


def status_kib(pid, name):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise LookupError(name)


def mib(kib):
    return kib / 1024


class BridgeFloorBenchmark(BridgeTestCase):
    def floor_path(self):
        floor = os.path.join(os.path.dirname(os.environ.get("MERVO_TEST_HOST", "")), "mervo_engine_floor")
        if not os.path.exists(floor):
            self.skipTest(f"{floor} is not built (MERVO_BUILD_BENCHMARKS=ON, target mervo_engine_floor)")
        return floor

    def run_floor_round(self):
        """One round of the page-side measurements in a fresh floor program."""
        script = (MEASURE % {"setup": FLOOR_SETUP % {"size": SIXTEEN_MIB}, "size": SIXTEEN_MIB}).strip()
        script = ("(" + script + ").then((r) => window.webkit.messageHandlers.done.postMessage(JSON.stringify(r)),"
                  " (e) => window.webkit.messageHandlers.done.postMessage(JSON.stringify({ error: String(e) })))")
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(script)
        try:
            process = subprocess.Popen([self.floor_path(), file.name], env=self.display.env, stdout=subprocess.PIPE,
                                       text=True)
            with process.stdout:
                figures = json.loads(process.stdout.readline())
            process.wait(60)
        finally:
            os.unlink(file.name)
        if "error" in figures:
            self.fail(f"the floor's page failed: {figures['error']}")
        return figures

    def idle_rss(self, pid):
        time.sleep(3)  # the behaviour measured is the idle state itself
        return tree_rss_kib(pid)

    def floor_start_up_and_idle(self):
        """The floor loading the same page through the same proxy: seconds to
        its finished load, and its resident memory when idle."""
        started = time.monotonic()
        process = subprocess.Popen([self.floor_path(), "--idle", START_URL, self.server.proxy_uri,
                                    self.server.certificate_path, "app.mervo.io"],
                                   env=self.display.env, stdout=subprocess.PIPE, text=True)
        try:
            if process.stdout.readline().strip() != "finished":
                self.fail("the floor did not finish loading its page")
            start_up = time.monotonic() - started
            return start_up, self.idle_rss(process.pid)
        finally:
            process.kill()
            process.wait(30)
            process.stdout.close()

    def shell_peak_kib(self, pid, transfer):
        """The shell process's peak resident memory during one transfer, above
        its resident memory before it."""
        with open(f"/proc/{pid}/clear_refs", "w") as clear:
            clear.write("5")  # the peak so far is forgotten
        before = status_kib(pid, "VmRSS")
        self.evaluate(SHELL_TRANSFER % {"setup": SHELL_SETUP % {"size": SIXTEEN_MIB}, "transfer": transfer},
                      timeout=120)
        return status_kib(pid, "VmHWM") - before

    def shell_round(self):
        """A fresh shell: its start-up, idle memory, peak memory during each
        transfer, then the page-side measurements."""
        loads = len(self.server.page_loads)
        started = time.monotonic()
        shell = self.start_bridge_shell()
        self.server.wait_for_page_finished(loads + 1)
        start_up = time.monotonic() - started
        idle = self.idle_rss(shell.process.pid)
        pid = shell.process.pid
        self.evaluate(SHELL_TRANSFER % {"setup": SHELL_SETUP % {"size": SIXTEEN_MIB}, "transfer": "warm()"})
        peaks = {
            "result": self.shell_peak_kib(pid, "bigBytes().then((buffer) => buffer.byteLength)"),
            "payload": self.shell_peak_kib(pid, "sendBytes(new ArrayBuffer(%d))" % SIXTEEN_MIB),
        }
        figures = self.evaluate(MEASURE % {"setup": SHELL_SETUP % {"size": SIXTEEN_MIB}, "size": SIXTEEN_MIB},
                                timeout=600)
        figures["peakKiB"] = peaks
        shell.close()
        return start_up, idle, figures

    def test_the_shell_against_the_engine_floor(self):
        self.floor_path()
        self.server.route(START_URL, PAGE)
        floor_rounds, shell_rounds = [], []
        started = time.monotonic()
        for _ in range(ROUNDS):
            floor_start_up, floor_idle = self.floor_start_up_and_idle()
            floor = self.run_floor_round()
            start_up, idle, shell = self.shell_round()
            floor.update(startUpS=floor_start_up, idleKiB=floor_idle)
            shell.update(startUpS=start_up, idleKiB=idle)
            floor_rounds.append(floor)
            shell_rounds.append(shell)
        print(f"\n{ROUNDS} rounds, floor and shell alternating, in {time.monotonic() - started:.0f} s")
        for name, rounds in (("floor", floor_rounds), ("shell", shell_rounds)):
            print(f"{name} rounds: {json.dumps(rounds)}")

        def row(figure, unit, name, target="", scale=lambda value: value):
            return Row(figure, unit, [scale(entry[name]) for entry in floor_rounds],
                       [scale(entry[name]) for entry in shell_rounds], target)

        def peak_row(figure, kind, kept=0.0):
            # The engine holds copies of its own during a transfer (the floor
            # shows them); beyond those the shell may hold the bytes the
            # command keeps (kept, in MiB) and a small constant.
            return Row(figure, "MiB", [mib(entry["peakKiB"][kind]) + kept for entry in floor_rounds],
                       [mib(entry["peakKiB"][kind]) for entry in shell_rounds], "<= 1.10")

        rows = [
            row("sequential latency, time per call", "us", "sequentialUs", "<= 1.00"),
            row("1,000 calls in flight, calls per second", "/s", "inFlightPerSecond", ">= 1.50"),
            row("5 KB echo, time per call", "us", "echo5kUs"),
            row("16 MiB result through a channel vs scheme fetch, speed", "MiB/s", "resultMiBPerSecond", ">= 0.90"),
            row("16 MiB payload with a call vs scheme POST, speed", "MiB/s", "payloadMiBPerSecond", ">= 0.90"),
            peak_row("UI process's peak memory during a 16 MiB result", "result"),
            peak_row("UI process's peak memory during a 16 MiB payload, floor + the command's copy", "payload",
                     SIXTEEN_MIB / (1024 * 1024)),
            Row("floor's own peak memory during a 16 MiB result vs its size", "MiB", [16.0] * ROUNDS,
                [mib(entry["peakKiB"]["result"]) for entry in floor_rounds]),
            Row("floor's own peak memory during a 16 MiB POST vs its size", "MiB", [16.0] * ROUNDS,
                [mib(entry["peakKiB"]["payload"]) for entry in floor_rounds]),
            # What the shell read before its calls were batched, on the
            # machine these targets were set on (0.99 and 1.08), and 2 %.
            row("idle memory with the web processes", "MiB", "idleKiB", "<= 1.01", scale=mib),
            row("start-up to the first finished load, fast network", "s", "startUpS", "<= 1.10"),
        ]
        rows += self.other_rows()
        print(format_table(rows, f"The shell against the engine floor: medians of {ROUNDS} rounds"), flush=True)

    def other_rows(self):
        """Rows that other benchmarks measure in this run (bench_startup's
        start-up figures), printed in the same table after these."""
        return start_up_rows(self)


if __name__ == "__main__":
    unittest.main()
