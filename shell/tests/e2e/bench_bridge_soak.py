"""Soak of the page bridge: 100,000 mixed calls (granted, refused, channel,
large) from one page, 100 in flight at a time. Every call must settle
exactly once; prints the resident memory of the shell and its web
processes after the 10,000th and after the last call, and the growth
between them. Asserts only that every call was answered; not part of the
default test run:

  MERVO_TEST_HOST=build/shell/tests/e2e/mervo_desktop_test_host \\
  PYTHONPATH=shell/tests/e2e/harness python3 -m unittest -v bench_bridge_soak
"""

import unittest

from bench_bridge_floor import tree_rss_kib
from bridge_e2e import BridgeTestCase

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


class BridgeSoak(BridgeTestCase):
    def test_100000_mixed_calls(self):
        shell = self.start_bridge_shell()
        first = self.evaluate(BATCH % {"count": 10000}, timeout=1800)
        after_first = tree_rss_kib(shell.process.pid)
        rest = self.evaluate(BATCH % {"count": 90000}, timeout=7200)
        after_last = tree_rss_kib(shell.process.pid)
        print(f"\nanswered {first['settled'] + rest['settled']} of 100000 (twice: {first['twice'] + rest['twice']}); "
              f"resident memory after 10,000 calls {after_first / 1024:.1f} MiB, after 100,000 "
              f"{after_last / 1024:.1f} MiB, growth {100 * (after_last - after_first) / after_first:.1f} %",
              flush=True)
        self.assertEqual(first, {"settled": 10000, "twice": 0})
        self.assertEqual(rest, {"settled": 90000, "twice": 0})


if __name__ == "__main__":
    unittest.main()
