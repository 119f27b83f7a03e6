"""The page bridge's transport in the real engine: payload forms, argument
failures, the call queue before `ipc`, channels, the print override and
forged calls. (The switch to the fallback transport is in
test_bridge_hostile.)"""

import re
import unittest

from bridge_e2e import BridgeTestCase

# Wraps a promise so that a call that never answers shows as "no reply"
# (only such a call waits the limit out).
WITH_LIMIT = """
const withLimit = (promise, ms = 20000) => Promise.race([
  promise.then((value) => ({ ok: value }), (error) => ({ error })),
  new Promise((resolve) => setTimeout(() => resolve('no reply'), ms)),
]);
const bytesOf = (buffer) => buffer instanceof ArrayBuffer ? Array.from(new Uint8Array(buffer)) : buffer;
"""


class BridgeTransportTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.shell = self.start_bridge_shell()

    def run_script(self, body, timeout=30.0):
        return self.evaluate("(async () => {" + WITH_LIMIT + body + "})()", timeout)

    def test_payload_forms_and_argument_failures(self):
        outcomes = self.run_script("""
          const b = window.__MERVO_BRIDGE__;
          const echo = (payload) => withLimit(b.invoke('plugin:bridge_test|echo', payload));
          const map = await echo(new Map([['a', 1], ['b', new Map([['c', 'd']])]]));
          const nested = await echo({
            bytes: new Uint8Array([1, 2, 3]),
            buffer: new Uint8Array([4, 5]).buffer,
            hooked: { __MERVO_TO_IPC__() { return 'via hook'; } },
          });
          const buffer = await echo(new Uint8Array([7, 8, 9]).buffer);
          const view = await echo(new Uint16Array([0x0102]));
          const array = await echo([1, 2, 300]);
          const omitted = await withLimit(b.invoke('plugin:bridge_test|echo'));
          return {
            map, nested, omitted,
            buffer: bytesOf(buffer.ok), bufferIsArrayBuffer: buffer.ok instanceof ArrayBuffer,
            view: bytesOf(view.ok), array: bytesOf(array.ok),
            bytesPayload: await withLimit(b.invoke('plugin:window|start_dragging', new ArrayBuffer(2))),
            emptyPayload: await withLimit(b.invoke('plugin:window|start_dragging', {})),
            missing: await withLimit(b.invoke('plugin:bridge_test|require', {})),
            wrongType: await withLimit(b.invoke('plugin:bridge_test|require', { value: 5 })),
            given: await withLimit(b.invoke('plugin:bridge_test|require', { value: 'v', extra: 1 })),
            badChannel: await withLimit(b.invoke('plugin:bridge_test|stream', { count: 1, onMessage: 'x' })),
            header: await withLimit(b.invoke('plugin:__MERVO_CHANNEL__|fetch', {},
                                             { headers: { 'Mervo-Channel-Id': '12345' } })),
          };
        """)
        self.assertEqual(outcomes, {
            "map": {"ok": {"a": 1, "b": {"c": "d"}}},
            "nested": {"ok": {"bytes": [1, 2, 3], "buffer": [4, 5], "hooked": "via hook"}},
            "omitted": {"ok": {}},
            "buffer": [7, 8, 9],
            "bufferIsArrayBuffer": True,
            "view": [2, 1],
            "array": [1, 2, 44],
            "bytesPayload": {"error": "invalid args `label` for command `start_dragging`: command "
                                      "start_dragging expected a value for key label but the IPC call "
                                      "used a bytes payload"},
            "emptyPayload": {"ok": None},
            "missing": {"error": "invalid args `value` for command `require`: command require missing "
                                 "required key value"},
            "wrongType": {"error": "invalid args `value` for command `require`: invalid type: integer "
                                   "`5`, expected a string"},
            "given": {"ok": "v"},
            "badChannel": {"error": "invalid args `onMessage` for command `stream`: invalid channel value "
                                    "`x`, expected a string in the `__CHANNEL__:ID` format"},
            "header": {"error": "data not found"},
        })

    def test_calls_before_ipc_exists_are_sent_in_order_once_it_appears(self):
        outcome = self.run_script("""
          const b = window.__MERVO_BRIDGE__;
          const original = Object.getOwnPropertyDescriptor(b, 'ipc').value;
          delete b.ipc;
          const calls = [1, 2, 3].map((n) => b.invoke('plugin:bridge_test|echo', { n }));
          await new Promise((resolve) => setTimeout(resolve, 300));
          const sent = [];
          Object.defineProperty(b, 'ipc', { configurable: true, value: (message) => {
            sent.push(message.payload.n);
            original(message);
          } });
          // Timers fire in the order of their due times however busy the
          // machine is: the queue's next poll (due within 50 ms) comes
          // before a 100 ms timer set now.
          const sentWithinOnePoll = await new Promise((resolve) => setTimeout(() => resolve(sent.length > 0), 100));
          const results = await withLimit(Promise.all(calls));
          return { results, sent, sentWithinOnePoll };
        """)
        self.assertEqual(outcome["results"], {"ok": [{"n": 1}, {"n": 2}, {"n": 3}]})
        self.assertEqual(outcome["sent"], [1, 2, 3])
        self.assertTrue(outcome["sentWithinOnePoll"], "queued calls waited longer than one poll")

    def test_channel_messages_are_numbered_and_end_once(self):
        script = """
          const b = window.__MERVO_BRIDGE__;
          const stream = async (args, expected) => {
            const received = [];
            let done;
            const finished = new Promise((resolve) => { done = resolve; });
            const id = b.transformCallback((message) => {
              received.push(message);
              if (received.length === expected) done();
            });
            const result = await withLimit(b.invoke('plugin:bridge_test|stream',
                                                    { ...args, onMessage: `__CHANNEL__:${id}` }));
            await Promise.race([finished, new Promise((resolve) => setTimeout(resolve, 30000))]);
            return { result, received };
          };
          const expectedText = (n, size) =>
            Array.from({ length: size }, (_, j) => String.fromCharCode(97 + (n + j) % 26)).join('');
          const small = await stream({ count: 4, size: 10 }, 5);
          const large = await stream({ count: 2, size: 50000 }, 3);
          const bytes = await stream({ count: 2, size: 100000, bytes: true }, 3);
          return {
            smallResult: small.result,
            small: small.received.map((m) => m.end ? m : { index: m.index, n: m.message.n,
                                                           intact: m.message.text === expectedText(m.message.n, 10) }),
            large: large.received.map((m) => m.end ? m : { index: m.index, n: m.message.n,
                                                           intact: m.message.text === expectedText(m.message.n, 50000) })
                                 .sort((x, y) => (x.end ? 1 : 0) - (y.end ? 1 : 0) || x.index - y.index),
            bytes: bytes.received.map((m) => m.end ? m : {
              index: m.index,
              isBuffer: m.message instanceof ArrayBuffer,
              intact: new Uint8Array(m.message).every((value, j) => value === (m.index + j) % 256)
                      && m.message.byteLength === 100000 })
                                 .sort((x, y) => (x.end ? 1 : 0) - (y.end ? 1 : 0) || x.index - y.index),
          };
        """
        outcome = self.run_script(script, timeout=120)
        self.assertEqual(outcome["smallResult"], {"ok": None})
        self.assertEqual(outcome["small"], [
            {"index": 0, "n": 0, "intact": True},
            {"index": 1, "n": 1, "intact": True},
            {"index": 2, "n": 2, "intact": True},
            {"index": 3, "n": 3, "intact": True},
            {"end": True, "index": 4},
        ])
        self.assertEqual(outcome["large"], [
            {"index": 0, "n": 0, "intact": True},
            {"index": 1, "n": 1, "intact": True},
            {"end": True, "index": 2},
        ])
        self.assertEqual(outcome["bytes"], [
            {"index": 0, "isBuffer": True, "intact": True},
            {"index": 1, "isBuffer": True, "intact": True},
            {"end": True, "index": 2},
        ])

    def test_event_dispatch_reaches_listed_listeners_until_unregistered(self):
        outcome = self.run_script("""
          const b = window.__MERVO_BRIDGE__;
          const received = [];
          const first = b.transformCallback((event) => received.push({ to: 'first', ...event }));
          const second = b.transformCallback((event) => received.push({ to: 'second', ...event }));
          window.__internal_unstable_listeners_object_id__ = {
            'app/ready:1': { 3: { target: { kind: 'Any' }, handlerId: first },
                             4: { target: { kind: 'Window', label: 'main' }, handlerId: second } },
          };
          const dispatch = window.__internal_unstable_listeners_function_id__;
          dispatch({ event: 'app/ready:1', payload: { n: 1 } }, [4, 3, 9]);
          dispatch({ event: 'unknown', payload: null }, [3]);
          window.__MERVO_EVENT_PLUGIN__.unregisterListener('app/ready:1', 3);
          window.__MERVO_EVENT_PLUGIN__.unregisterListener('no-such-event', 3);
          dispatch({ event: 'app/ready:1', payload: { n: 2 } }, [3, 4]);
          const descriptor = Object.getOwnPropertyDescriptor(window, '__MERVO_EVENT_PLUGIN__');
          return { received, writable: descriptor.writable, configurable: descriptor.configurable,
                   entryKept: 3 in window.__internal_unstable_listeners_object_id__['app/ready:1'] };
        """)
        self.assertEqual(outcome, {
            "received": [
                {"to": "second", "event": "app/ready:1", "payload": {"n": 1}, "id": 4},
                {"to": "first", "event": "app/ready:1", "payload": {"n": 1}, "id": 3},
                {"to": "second", "event": "app/ready:1", "payload": {"n": 2}, "id": 4},
            ],
            "writable": False,
            "configurable": False,
            "entryKept": True,
        })

    def test_print_is_refused_without_a_dialog(self):
        # The main window is shown once its page has finished loading; the
        # count is taken after that, so only a dialog could change it.
        self.shell.wait_viewable()
        windows_before = self.visible_windows()
        outcome = self.run_script("""
          const printed = window.print();
          return { isPromise: printed instanceof Promise, outcome: await withLimit(printed) };
        """)
        self.assertEqual(outcome, {
            "isPromise": True,
            "outcome": {"error": "Command plugin:webview|print not allowed by ACL"},
        })
        # A print dialog would be opened by the shell's main loop, which has
        # answered this call by the time it returns.
        self.assertEqual(self.run_script("return await withLimit(window.__MERVO_BRIDGE__.invoke('plugin:app|name'))"),
                         {"ok": "Mervo"})
        self.assertEqual(self.visible_windows(), windows_before)

    def test_forged_calls_with_a_made_up_key_get_no_reply(self):
        forged_key = "0123456789abcdefghij"
        outcome = self.run_script("""
          const forgedKey = '%s';
          const request = fetch('ipc://localhost/' + encodeURIComponent('plugin:app|name'), {
            method: 'POST',
            body: '{}',
            headers: { 'Content-Type': 'application/json', 'Mervo-Callback': '1',
                       'Mervo-Error': '2', 'Mervo-Invoke-Key': forgedKey },
          });
          const b = window.__MERVO_BRIDGE__;
          let answered = false;
          const callback = b.transformCallback(() => { answered = true; }, true);
          const error = b.transformCallback(() => { answered = true; }, true);
          window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:app|name', callback, error, payload: {},
                                                  options: {}, invokeKey: forgedKey }));
          const forgedFetch = await withLimit(request, 3000);
          await new Promise((resolve) => setTimeout(resolve, 500));
          const stillWorks = await withLimit(b.invoke('plugin:app|name'));
          return { forgedFetch, answered, stillWorks };
        """ % forged_key)
        self.assertEqual(outcome, {"forgedFetch": "no reply", "answered": False, "stillWorks": {"ok": "Mervo"}})
        lines = [line for line in self.shell.stderr.splitlines() if "invoke key" in line]
        self.assertEqual(len(lines), 2, self.shell.stderr)
        for line in lines:
            self.assertNotIn(forged_key, line)
            self.assertIsNone(re.search(r"[0-9A-Za-z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}", line), line)

    def visible_windows(self):
        return sorted(self.display.run("xdotool", "search", "--onlyvisible", "--pid",
                                       str(self.shell.process.pid)).split())


if __name__ == "__main__":
    unittest.main()
