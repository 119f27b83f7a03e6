"""The calls a page makes in one turn, in the real engine: they cross to the
shell together and each gets exactly one answer, in any order, whatever
the others do (refused, malformed, failing, slow); a frame of another
origin gets nothing through in the same turn. And large bytes both ways:
16 MiB payloads and results arrive intact, also where the page's content
security policy keeps the page itself from the shell's scheme."""

import unittest

from bridge_e2e import PAGE, BridgeTestCase
from mervo_e2e import Response

# withLimit: a call that never answers shows as "no reply" (only such a
# call waits the limit out). calls(...) sends raw call messages with
# callbacks that are not one-shot, and counts every answer each receives.
HELPERS = """
const b = window.__MERVO_BRIDGE__;
const withLimit = (promise, ms = 30000) => Promise.race([
  promise.then((value) => ({ ok: value }), (error) => ({ error })),
  new Promise((resolve) => setTimeout(() => resolve('no reply'), ms)),
]);
const counted = () => {
  const answers = [];
  let settle;
  const all = new Promise((resolve) => { settle = resolve; });
  const expect = (count) => { if (answers.length >= count) settle(); };
  return { answers, all, expect };
};
// Sends every message at once, in this turn; resolves once each call has
// an answer. Callbacks stay registered, so a second answer would count.
const sendAll = (messages, ms = 60000) => {
  const record = counted();
  const outcomes = messages.map(() => []);
  messages.forEach((message, i) => {
    const note = (kind) => (value) => {
      outcomes[i].push({ [kind]: value });
      record.answers.push(i);
      record.expect(messages.length);
    };
    b.ipc({ ...message, callback: b.transformCallback(note('ok')), error: b.transformCallback(note('error')) });
  });
  return Promise.race([record.all, new Promise((resolve) => setTimeout(resolve, ms))]).then(() => ({
    outcomes, order: record.answers,
  }));
};
// One more call through the same path: every answer sent before it has
// come by the time its own does.
const roundTrip = () => withLimit(b.invoke('plugin:app|name'));
"""

SIXTEEN_MIB = 16 * 1024 * 1024


class BatchingTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.shell = self.start_bridge_shell()

    def run_script(self, body, timeout=120.0):
        return self.evaluate("(async () => {" + HELPERS + body + "})()", timeout)

    def test_calls_of_one_turn_cross_together_and_each_gets_one_answer(self):
        outcome = self.run_script("""
          const events = [];
          document.addEventListener('mervo-ipc-call', (event) => {
            if (typeof event.detail === 'string') events.push(event.detail.startsWith('B\\0') ? 'batch' : 'call');
          });
          // More calls than one batch message carries, half of them answered
          // later by the async runtime.
          const messages = Array.from({ length: 2500 }, (_, i) => i % 2
            ? { cmd: 'plugin:bridge_test|echo', payload: { i } }
            : { cmd: 'plugin:bridge_test|delay', payload: { ms: i % 7 } });
          const sent = sendAll(messages);
          // The turn's end, where the calls that wait go.
          await Promise.resolve();
          const crossed = events.slice();
          const { outcomes, order } = await sent;
          await roundTrip();
          return {
            crossed,
            answered: outcomes.filter((answers) => answers.length === 1).length,
            extra: outcomes.filter((answers) => answers.length > 1).length,
            right: outcomes.every((answers, i) => JSON.stringify(answers[0]) ===
                                  JSON.stringify(i % 2 ? { ok: { i } } : { ok: i % 7 })),
            inOrder: order.every((value, i) => value === i),
            late: outcomes.filter((answers) => answers.length === 0).length,
          };
        """)
        self.assertEqual(outcome["crossed"], ["call", "batch"], "the first call alone, the rest as one batch")
        self.assertEqual(outcome["answered"], 2500)
        self.assertEqual(outcome["extra"], 0)
        self.assertEqual(outcome["late"], 0)
        self.assertTrue(outcome["right"])
        # Answers came in whatever order the shell had them.
        self.assertFalse(outcome["inOrder"])

    def test_refused_malformed_and_failing_calls_in_a_turn_leave_the_others_alone(self):
        outcome = self.run_script("""
          let deep = [];
          for (let i = 0; i < 200; i += 1) deep = [deep];
          const messages = [
            { cmd: 'plugin:bridge_test|echo', payload: { n: 1 } },
            { cmd: 'plugin:window|close' },
            { cmd: 'plugin:tray|new' },
            { cmd: 'plugin:bridge_test|require', payload: {} },
            { cmd: 'plugin:bridge_test|echo', payload: { deep } },
            { cmd: 'plugin:app|' + 'n'.repeat(5000) },
            { cmd: 'plugin:app|name', options: { headers: { h: 'z'.repeat(100000) } } },
            { cmd: 'plugin:bridge_test|echo', payload: { text: 'y'.repeat(30 * 1024 * 1024) } },
            { cmd: 'plugin:app|name\\0x' },
            { cmd: 'plugin:bridge_test|echo', payload: { n: 2 } },
          ];
          const { outcomes } = await sendAll(messages);
          // A batch a page made up itself: a call with ids it cannot be
          // answered under, one with headers that are no JSON, a good one.
          const made = counted();
          const ok = b.transformCallback((value) => { made.answers.push({ ok: value }); made.expect(2); });
          const error = b.transformCallback((value) => { made.answers.push({ error: value }); made.expect(2); });
          const good = b.transformCallback((value) => { made.answers.push({ good: value }); made.expect(2); });
          document.dispatchEvent(new CustomEvent('mervo-ipc-call', { detail: [
            'B', 'x y', '{}', '{}', 'plugin:app|name',
            `${ok} ${error}`, '{', '{}', 'plugin:app|name',
            `${good} ${good}`, '{}', '{}', 'plugin:app|name'].join('\\0') }));
          await Promise.race([made.all, new Promise((resolve) => setTimeout(resolve, 30000))]);
          await roundTrip();
          return { outcomes, made: made.answers };
        """)
        self.assertEqual(outcome["outcomes"], [
            [{"ok": {"n": 1}}],
            [{"error": "Command plugin:window|close not allowed by ACL"}],
            [{"error": "plugin tray not found"}],
            [{"error": "invalid args `value` for command `require`: command require missing required key value"}],
            [{"error": "malformed ipc message body: JSON nested deeper than 128 levels"}],
            [{"error": "malformed ipc call: the command identifier is longer than 1024 bytes"}],
            [{"error": "malformed ipc call: the call's headers are longer than 65536 bytes"}],
            [{"error": "ipc message too large: the limit is 67108864 bytes"}],
            [{"error": "Command plugin:app|name\x00x not allowed by ACL"}],
            [{"ok": {"n": 2}}],
        ])
        self.assertCountEqual(outcome["made"], [{"error": "malformed ipc message headers: expected JSON text"},
                                                {"good": "Mervo"}])

    def test_a_slow_answer_does_not_hold_the_calls_of_its_turn(self):
        outcome = self.run_script("""
          const settled = [];
          const slow = b.invoke('plugin:bridge_test|delay', { ms: 8000 }).then((value) => settled.push('slow:' + value));
          const quick = Array.from({ length: 50 }, (_, i) =>
            b.invoke('plugin:bridge_test|echo', { i }).then(() => settled.push('quick')));
          const rest = b.invoke('plugin:bridge_test|delay', { ms: 1 }).then((value) => settled.push('fast:' + value));
          await withLimit(Promise.all(quick));
          const beforeSlow = settled.slice();
          await withLimit(Promise.all([slow, rest]));
          return { beforeSlow: [...new Set(beforeSlow)], all: settled.length, last: settled[settled.length - 1] };
        """)
        self.assertNotIn("slow:8000", outcome["beforeSlow"])
        self.assertIn("quick", outcome["beforeSlow"])
        self.assertEqual(outcome["all"], 52)
        self.assertEqual(outcome["last"], "slow:8000")

    def test_a_frame_of_another_origin_gets_nothing_through_in_the_same_turn(self):
        frame_url = "https://www.app.mervo.io/frame"
        self.server.route(frame_url, Response("""<!doctype html><script>
          window.addEventListener('message', async (event) => {
            const { key, capability, ticket } = event.data;
            const attempt = async (address, init) => {
              try {
                const response = await fetch(address, init);
                return { status: response.status, body: await response.text() };
              } catch (error) {
                return { failed: true };
              }
            };
            const call = { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json',
              'Mervo-Callback': '1', 'Mervo-Error': '2', 'Mervo-Invoke-Key': key } };
            const outcome = await Promise.all([
              attempt('ipc://localhost/' + encodeURIComponent('plugin:bridge_test|page'), call),
              attempt('ipc://localhost/held/' + capability, { method: 'GET' }),
              attempt('ipc://localhost/upload', { method: 'POST', body: new ArrayBuffer(8),
                                                  headers: { 'Mervo-Upload': ticket } }),
            ]);
            fetch('https://app.mervo.io/__report', { method: 'POST', mode: 'no-cors', body: JSON.stringify(outcome) });
          });
          parent.postMessage('ready', '*');
        </script>""", inject_helper=False))
        outcome = self.run_script("""
          const key = (await withLimit(b.invoke('plugin:bridge_test|key'))).ok;
          const frame = document.createElement('iframe');
          const ready = new Promise((resolve) => window.addEventListener('message', resolve, { once: true }));
          frame.src = '%s';
          document.body.appendChild(frame);
          await ready;
          // A capability and a ticket as the page's transport is told them.
          const seen = {};
          let toldBoth;
          const both = new Promise((resolve) => { toldBoth = resolve; });
          const watch = (event) => {
            if (typeof event.detail !== 'string') return;
            const parts = event.detail.split('\\0');
            for (let i = 1; i < parts.length; i += 2) {
              if (parts[i][0] === 'C') seen.capability = parts[i].split(' ')[2];
              if (parts[i][0] === 'U') seen.ticket = parts[i].slice(1);
            }
            if (seen.capability && seen.ticket) toldBoth();
          };
          document.addEventListener('mervo-ipc-reply', watch);
          const pattern = new Uint8Array(100000).map((_, i) => i %% 251);
          let received;
          const streamed = new Promise((resolve) => { received = resolve; });
          const channel = b.transformCallback((message) => { if (!message.end) received(message.message); });
          const calls = [
            b.invoke('plugin:bridge_test|page'),
            b.invoke('plugin:bridge_test|echo', pattern),
            b.invoke('plugin:bridge_test|stream', { count: 1, size: 100000, bytes: true,
                                                   onMessage: `__CHANNEL__:${channel}` }),
            b.invoke('plugin:bridge_test|page'),
            streamed,
          ];
          await withLimit(both);
          document.removeEventListener('mervo-ipc-reply', watch);
          frame.contentWindow.postMessage({ key, capability: seen.capability, ticket: seen.ticket }, '*');
          const results = await withLimit(Promise.all(calls));
          const echoed = new Uint8Array(results.ok[1]);
          const message = new Uint8Array(results.ok[4]);
          return {
            pages: [results.ok[0], results.ok[3]],
            intact: echoed.length === pattern.length && echoed.every((value, i) => value === pattern[i]) &&
              message.length === 100000 && message.every((value, j) => value === j %% 256),
          };
        """ % frame_url)
        self.assertEqual(outcome["pages"], ["https://app.mervo.io/", "https://app.mervo.io/"])
        self.assertTrue(outcome["intact"])
        refused = {"status": 403, "body": "ipc calls are accepted from the top frame only"}
        for attempt in self.server.wait_for_report():
            # Refused by the shell, or not even let through by the engine.
            if not attempt.get("failed"):
                self.assertEqual(attempt, refused)

    def test_sixteen_mebibytes_each_way_arrive_intact(self):
        outcome = self.run_script(BYTES_BOTH_WAYS % {"size": SIXTEEN_MIB}, timeout=240)
        self.assertEqual(outcome, BYTES_INTACT)


# A 16 MiB payload (answered with its size, and echoed back as a result),
# a 16 MiB channel message, and more large payloads at once than the shell
# keeps waiting for their bytes.
BYTES_BOTH_WAYS = """
  const size = %(size)d;
  const pattern = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) pattern[i] = (i * 7 + (i >> 12)) & 255;
  const same = (buffer, expected) => buffer instanceof ArrayBuffer && buffer.byteLength === expected.length &&
    new Uint8Array(buffer).every((value, i) => value === expected[i]);
  const sized = await withLimit(b.invoke('plugin:bridge_test|size', pattern.buffer));
  const echoed = await withLimit(b.invoke('plugin:bridge_test|echo', pattern));
  const message = await withLimit(new Promise((resolve) => {
    const id = b.transformCallback((received) => { if (!received.end) resolve(received); });
    b.invoke('plugin:bridge_test|stream', { count: 1, size, bytes: true, onMessage: `__CHANNEL__:${id}` });
  }), 120000);
  const streamed = message.ok && new Uint8Array(message.ok.message);
  const many = await withLimit(Promise.all(Array.from({ length: 70 }, (_, n) =>
    b.invoke('plugin:bridge_test|echo', new Uint8Array(70000).fill(n)))));
  return {
    sized: sized.ok,
    echoed: same(echoed.ok, pattern),
    streamed: Boolean(streamed) && streamed.length === size && message.ok.index === 0 &&
      streamed.every((value, j) => value === j %% 256),
    many: many.ok.every((buffer, n) => buffer.byteLength === 70000 && new Uint8Array(buffer).every((v) => v === n)),
    payloadKept: pattern.byteLength === size,
  };
"""
BYTES_INTACT = {"sized": SIXTEEN_MIB, "echoed": True, "streamed": True, "many": True, "payloadKept": True}


class BytesUnderContentSecurityPolicyTest(BridgeTestCase):
    """The page may not fetch from the shell's scheme itself: the transport's
    world carries the bytes instead."""

    def test_sixteen_mebibytes_each_way_arrive_intact(self):
        self.start_bridge_shell(page=Response(PAGE, headers={"Content-Security-Policy": "connect-src 'self'"}))
        outcome = self.evaluate("(async () => {" + HELPERS + """
          let refused = false;
          try {
            await fetch('ipc://localhost/held/none');
          } catch (error) {
            refused = true;
          }
          const result = await (async () => {""" + BYTES_BOTH_WAYS % {"size": SIXTEEN_MIB} + """})();
          return { refused, ...result };
        })()""", 240)
        self.assertEqual(outcome, {"refused": True, **BYTES_INTACT})


if __name__ == "__main__":
    unittest.main()
