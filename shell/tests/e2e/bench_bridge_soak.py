"""Soak of the page bridge: 100,000 mixed calls (granted, refused, channel,
large) from one page, 100 in flight at a time. Every call must settle
exactly once; prints the resident memory of the shell's process, and of
the shell with its web processes, after the 10,000th and after the last
call, and the growth between them. Asserts only that every call was answered; not part of the
default test run:

  MERVO_TEST_HOST=build/shell/tests/e2e/mervo_desktop_test_host \\
  PYTHONPATH=shell/tests/e2e/harness python3 -m unittest -v bench_bridge_soak
"""

import unittest

from bridge_e2e import BridgeTestCase
from mervo_e2e import tree_rss_kib

BATCH = """
(async () => {
  const b = window.__MERVO_BRIDGE__;
  const large = 'l'.repeat(100 * 1024);
  const kinds = [
    () => b.invoke('plugin:app|name'),
    () => b.invoke('plugin:window|close'),
    () => new Promise((resolve, reject) => {
      const id = b.transformCallback((message) => { if (message.end) { b.unregisterCallback(id); resolve(); } });
      b.invoke('plugin:bridge_test|stream', { count: 1, size: 10, onMessage: `__CHANNEL__:${id}` }).catch(reject);
    }),
    () => b.invoke('plugin:bridge_test|echo', { large }),
  ];
  let settled = 0;
  let twice = 0;
  const one = (n) => {
    let done = false;
    const mark = () => { if (done) twice += 1; done = true; settled += 1; };
    return Promise.race([
      kinds[n %% kinds.length]().then(mark, mark),
      new Promise((resolve) => setTimeout(resolve, 60000)),
    ]);
  };
  for (let start = 0; start < %(count)d; start += 100) {
    await Promise.all(Array.from({ length: 100 }, (_, i) => one(start + i)));
  }
  return { settled, twice };
})()
"""


def own_rss_kib(pid):
    """Resident memory of the process alone (the shell, without its web
    processes, whose garbage-collected heaps rise and fall by tens of MiB)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class BridgeSoak(BridgeTestCase):
    def test_100000_mixed_calls(self):
        shell = self.start_bridge_shell()
        pid = shell.process.pid
        settled = twice = 0
        readings = []
        # Ten batches of 10,000, read after each: one page-side loop over
        # all of them would keep its own garbage alive in the page.
        for _ in range(10):
            batch = self.evaluate(BATCH % {"count": 10000}, timeout=1800)
            settled += batch["settled"]
            twice += batch["twice"]
            readings.append((own_rss_kib(pid), tree_rss_kib(pid)))
        (shell_first, tree_first), (shell_last, tree_last) = readings[0], readings[-1]
        print(f"\nanswered {settled} of 100000 (twice: {twice})"
              f"\nthe shell's process after 10,000 calls {shell_first / 1024:.1f} MiB, after 100,000 "
              f"{shell_last / 1024:.1f} MiB, growth {100 * (shell_last - shell_first) / shell_first:.1f} %"
              f"\nwith its web processes after 10,000 calls {tree_first / 1024:.1f} MiB, after 100,000 "
              f"{tree_last / 1024:.1f} MiB, growth {100 * (tree_last - tree_first) / tree_first:.1f} %"
              f"\nthe shell's process after each 10,000: "
              + ", ".join(f"{own / 1024:.0f}" for own, _ in readings) + " MiB", flush=True)
        self.assertEqual((settled, twice), (100000, 0))


if __name__ == "__main__":
    unittest.main()
