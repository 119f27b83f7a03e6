"""In-engine benchmark of page-to-shell-to-page round trips through the
bridge: 10,000 sequential and 1,000 concurrent calls of a granted command,
over the message handler (the primary path) and over the ipc scheme (the
fallback, forced by the test host's --reject-world-messages). Prints figures; asserts
nothing. Not part of the default test run:

  MERVO_TEST_HOST=build/shell/tests/e2e/mervo_desktop_test_host \
  PYTHONPATH=shell/tests/e2e/harness python3 -m unittest -v bench_bridge_roundtrip
"""

import json
import unittest

from bridge_e2e import BridgeTestCase

MEASURE = """
(async () => {
  const b = window.__MERVO_BRIDGE__;
  const command = %(command)s;
  const payload = %(payload)s;
  const median = (values) => {
    const sorted = [...values].sort((x, y) => x - y);
    return sorted[Math.floor(sorted.length / 2)];
  };
  const sequential = async (count) => {
    const latencies = [];
    const start = performance.now();
    for (let i = 0; i < count; i++) {
      const t = performance.now();
      await b.invoke(command, payload);
      latencies.push(performance.now() - t);
    }
    const seconds = (performance.now() - start) / 1000;
    // The engine's clock is coarse (1 ms); the mean comes from the total.
    return { calls: count, meanMs: seconds * 1000 / count, medianMs: median(latencies),
             p99Ms: [...latencies].sort((x, y) => x - y)[Math.floor(count * 0.99)],
             callsPerSecond: count / seconds };
  };
  const concurrent = async (count) => {
    const latencies = [];
    const start = performance.now();
    await Promise.all(Array.from({ length: count }, () => {
      const t = performance.now();
      return b.invoke(command, payload).then(() => latencies.push(performance.now() - t));
    }));
    const seconds = (performance.now() - start) / 1000;
    return { calls: count, medianMs: median(latencies), callsPerSecond: count / seconds };
  };
  await sequential(200);  // warm-up
  return { sequential: await sequential(10000), concurrent: await concurrent(1000) };
})()
"""


class BridgeRoundTripBenchmark(BridgeTestCase):
    def measure(self, label, command, payload):
        figures = self.evaluate(MEASURE % {"command": json.dumps(command), "payload": payload}, timeout=600)
        s, c = figures["sequential"], figures["concurrent"]
        print(f"\n{label}:\n"
              f"  sequential {s['calls']:>6} calls: mean {s['meanMs']:.3f} ms, median {s['medianMs']:.0f} ms, "
              f"p99 {s['p99Ms']:.0f} ms, "
              f"{s['callsPerSecond']:.0f} calls/s\n"
              f"  concurrent {c['calls']:>6} calls: median {c['medianMs']:.0f} ms, "
              f"{c['callsPerSecond']:.0f} calls/s", flush=True)

    def test_round_trips_over_the_message_handler(self):
        self.start_bridge_shell()
        self.measure("plugin:app|name over the message handler", "plugin:app|name", "{}")

    def test_round_trips_over_the_ipc_scheme(self):
        self.start_bridge_shell("--reject-world-messages", "1")
        self.measure("plugin:app|name over the ipc scheme", "plugin:app|name", "{}")


if __name__ == "__main__":
    unittest.main()
