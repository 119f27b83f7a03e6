"""The bridge against the engine's floor, in one run on one machine: the
shell (bridge test host) and mervo_engine_floor, a bare WebKitGTK program
whose page reaches the UI process through a message handler answered by
evaluating script. The same page-side measurements run in both; prints the
figures and the shell-to-floor ratios, asserts nothing. Needs the
benchmarks built (MERVO_BUILD_BENCHMARKS=ON, target mervo_engine_floor):

  MERVO_TEST_HOST=build/shell/tests/e2e/mervo_desktop_test_host \\
  PYTHONPATH=shell/tests/e2e/harness python3 -m unittest -v bench_bridge_floor
"""

import json
import os
import statistics
import subprocess
import tempfile
import time
import unittest

from bench_startup import start_up_rows
from bench_table import format_table
from bridge_e2e import PAGE, BridgeTestCase
from mervo_e2e import START_URL, tree_rss_kib

SIXTEEN_MIB = 16 * 1024 * 1024
ROUNDS = 5

# %(setup)s defines call(payload) -> promise of the echoed payload and
# bigBytes() -> promise of an ArrayBuffer of 16 MiB.
MEASURE = """
(async () => {
  %(setup)s
  const now = () => performance.now();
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
  const big = async () => {
    let best = Infinity;
    for (let i = 0; i < 3; i += 1) {
      const start = now();
      const buffer = await bigBytes();
      if (buffer.byteLength !== %(size)d) throw new Error('short: ' + buffer.byteLength);
      best = Math.min(best, now() - start);
    }
    return best;
  };
  await sequential(300, {});
  const echo = { text: 'e'.repeat(5 * 1024) };
  // Several rounds, so that one stall of the machine moves one figure of
  // several rather than the result.
  const rounds = [];
  for (let round = 0; round < %(rounds)d; round += 1) {
    rounds.push({
      sequentialUs: await sequential(10000, {}),
      inFlightPerSecond: await inFlight(1000),
      echo5kUs: await sequential(2000, echo),
      bytes16MiBMs: await big(),
    });
  }
  return rounds;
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
  const bigBytes = () => fetch('floor://bytes/%(size)d').then((response) => response.arrayBuffer());
"""

SHELL_SETUP = """
  const b = window.__MERVO_BRIDGE__;
  const call = (payload) => b.invoke('plugin:bridge_test|echo', payload);
  const bigBytes = () => new Promise((resolve, reject) => {
    // A held message is collected after the end message may have come.
    const id = b.transformCallback((message) => {
      if (!message.end) { b.unregisterCallback(id); resolve(message.message); }
    });
    b.invoke('plugin:bridge_test|stream', { count: 1, size: %(size)d, bytes: true, onMessage: `__CHANNEL__:${id}` })
      .catch(reject);
  });
"""


class BridgeFloorBenchmark(BridgeTestCase):
    def run_floor(self):
        floor = os.path.join(os.path.dirname(os.environ.get("MERVO_TEST_HOST", "")), "mervo_engine_floor")
        if not os.path.exists(floor):
            self.skipTest(f"{floor} is not built (MERVO_BUILD_BENCHMARKS=ON, target mervo_engine_floor)")
        script = (MEASURE % {"setup": FLOOR_SETUP % {"size": SIXTEEN_MIB}, "size": SIXTEEN_MIB,
                             "rounds": ROUNDS}).strip()
        script = ("(" + script + ").then((r) => window.webkit.messageHandlers.done.postMessage(JSON.stringify(r)),"
                  " (e) => window.webkit.messageHandlers.done.postMessage(JSON.stringify({ error: String(e) })))")
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(script)
        started = time.monotonic()
        process = subprocess.Popen([floor, file.name], env=self.display.env, stdout=subprocess.PIPE, text=True)
        rounds = json.loads(process.stdout.readline())
        process.wait(60)
        if isinstance(rounds, dict):
            self.fail(f"the floor's page failed: {rounds['error']}")
        os.unlink(file.name)
        print(f"\nengine floor ran in {time.monotonic() - started:.1f} s")
        return rounds

    def idle_rss(self, pid):
        time.sleep(3)  # the behaviour measured is the idle state itself
        return tree_rss_kib(pid)

    def floor_start_up_and_idle(self):
        """The floor loading the same page through the same proxy: seconds to
        its finished load, and its resident memory when idle."""
        floor = os.path.join(os.path.dirname(os.environ.get("MERVO_TEST_HOST", "")), "mervo_engine_floor")
        started = time.monotonic()
        process = subprocess.Popen([floor, "--idle", START_URL, self.server.proxy_uri, self.server.certificate_path,
                                    "app.mervo.io"], env=self.display.env, stdout=subprocess.PIPE, text=True)
        try:
            if process.stdout.readline().strip() != "finished":
                self.fail("the floor did not finish loading its page")
            start_up = time.monotonic() - started
            return start_up, self.idle_rss(process.pid)
        finally:
            process.kill()
            process.wait(30)
            process.stdout.close()

    def test_the_shell_against_the_engine_floor(self):
        floor_rounds = self.run_floor()
        self.server.route(START_URL, PAGE)
        floor_start_up, floor_idle = self.floor_start_up_and_idle()
        loads = len(self.server.page_loads)
        started = time.monotonic()
        shell = self.start_bridge_shell()
        self.server.wait_for_page_finished(loads + 1)
        start_up = time.monotonic() - started
        idle = self.idle_rss(shell.process.pid)
        rounds = self.evaluate(MEASURE % {"setup": SHELL_SETUP % {"size": SIXTEEN_MIB}, "size": SIXTEEN_MIB,
                                          "rounds": ROUNDS}, timeout=900)
        print(f"medians of {ROUNDS} rounds, each followed by the lowest and highest in brackets",
              f"\nengine floor: {summary(floor_rounds)}\nshell:        {summary(rounds)}",
              f"\nstart-up to the first finished page load: floor {floor_start_up:.2f} s, shell {start_up:.2f} s;"
              f" idle resident memory with the web processes: floor {floor_idle / 1024:.0f} MiB,"
              f" shell {idle / 1024:.0f} MiB")
        floor, figures = medians(floor_rounds), medians(rounds)
        print("ratios of the medians (shell / floor): "
              f"sequential latency {figures['sequentialUs'] / floor['sequentialUs']:.2f}x, "
              f"throughput with 1,000 in flight {figures['inFlightPerSecond'] / floor['inFlightPerSecond']:.2f}x, "
              f"5 KB echo {figures['echo5kUs'] / floor['echo5kUs']:.2f}x, "
              f"16 MiB through a channel vs the engine's own scheme fetch "
              f"{floor['bytes16MiBMs'] / figures['bytes16MiBMs']:.2f}x of its speed, "
              f"start-up {start_up / floor_start_up:.2f}x, idle memory {idle / floor_idle:.2f}x", flush=True)
        print(format_table(start_up_rows(self), "start-up (bench_startup.py)"), flush=True)


def medians(rounds):
    return {name: statistics.median(entry[name] for entry in rounds) for name in rounds[0]}


def summary(rounds):
    return ", ".join(f"{name} {statistics.median(values):.1f} [{min(values):.1f}, {max(values):.1f}]"
                     for name, values in ((name, [entry[name] for entry in rounds]) for name in rounds[0]))


if __name__ == "__main__":
    unittest.main()
