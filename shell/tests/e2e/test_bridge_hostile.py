"""The page bridge against hostile pages, in the real engine: oversized and
deeply nested messages, hooks on everything the transport could touch, a
cross-origin frame holding the key, replies and channel data racing a
navigation, and the fallback when the message handler fails."""

import json
import unittest

from bridge_e2e import BridgeTestCase
from mervo_e2e import Response, navigate

WITH_LIMIT = """
const withLimit = (promise, ms = 10000) => Promise.race([
  promise.then((value) => ({ ok: value }), (error) => ({ error: String(error) })),
  new Promise((resolve) => setTimeout(() => resolve('no reply'), ms)),
]);
const b = window.__MERVO_BRIDGE__;
"""


class HostilePageTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.shell = self.start_bridge_shell()

    def run_script(self, body, timeout=60.0):
        return self.evaluate("(async () => {" + WITH_LIMIT + body + "})()", timeout)

    def test_oversized_and_deeply_nested_messages_leave_the_shell_answering(self):
        outcome = self.run_script("""
          const depth = 2 * 1024 * 1024;
          const deepText = '['.repeat(depth) + ']'.repeat(depth);
          // Without the key: straight to the global ipc object and the scheme.
          window.ipc.postMessage(deepText);
          window.ipc.postMessage('{"cmd":"plugin:app|name","callback":1,"error":2,"payload":' + deepText + '}');
          window.ipc.postMessage('x'.repeat(40 * 1024 * 1024));
          const schemeDeep = await withLimit(fetch('ipc://localhost/plugin%3Aapp%7Cname', {
            method: 'POST', body: deepText,
            headers: { 'Content-Type': 'application/json', 'Mervo-Callback': '1', 'Mervo-Error': '2' },
          }), 2000);
          // Through invoke, which carries the key.
          let deep = [];
          for (let i = 0; i < 100000; i += 1) deep = [deep];
          const deepPayload = await withLimit(b.invoke('plugin:bridge_test|echo', { deep }));
          const nested = await withLimit(b.invoke('plugin:bridge_test|echo', { a: JSON.parse('['.repeat(200) + ']'.repeat(200)) }));
          const huge = await withLimit(b.invoke('plugin:bridge_test|echo', { text: 'y'.repeat(30 * 1024 * 1024) }));
          // Three bytes a character, just within the limit counted for the
          // body, headers and command alone: the page address and the
          // message's fixed parts take it over.
          const echo = 'plugin:bridge_test|echo';
          const characters = Math.floor((64 * 1024 * 1024 - 16 - echo.length - '{}'.length) / 3) - '{"text":""}'.length;
          const nearLimit = await withLimit(b.invoke(echo, { text: '\u20ac'.repeat(characters) }));
          const longName = await withLimit(b.invoke('plugin:app|' + 'n'.repeat(5000)));
          const hugeHeaders = await withLimit(b.invoke('plugin:app|name', {}, { headers: { h: 'z'.repeat(100000) } }));
          const after = await withLimit(b.invoke('plugin:app|name'));
          return {
            schemeDeep, deepPayloadFailed: 'error' in deepPayload, nested, huge, nearLimit, longName, hugeHeaders,
            after,
          };
        """, timeout=120)
        self.assertEqual(outcome, {
            "schemeDeep": "no reply",
            "deepPayloadFailed": True,
            "nested": {"error": "malformed ipc message body: JSON nested deeper than 128 levels"},
            "huge": {"error": "ipc message too large: the limit is 67108864 bytes"},
            "nearLimit": {"error": "ipc message too large: the limit is 67108864 bytes"},
            "longName": {"error": "malformed ipc call: the command identifier is longer than 1024 bytes"},
            "hugeHeaders": {"error": "malformed ipc call: the call's headers are longer than 65536 bytes"},
            "after": {"ok": "Mervo"},
        })
        self.assertIsNone(self.shell.process.poll())

    def test_calls_made_by_hand_come_apart_as_sent(self):
        # Only the command, sent last, may hold the transport's separator;
        # headers or a body holding one, possible only in a call given as
        # an object, fail without reaching the shell.
        outcome = self.run_script("""
          const send = (make) => withLimit(new Promise((resolve, reject) => {
            const callback = b.transformCallback(resolve, true);
            const error = b.transformCallback(reject, true);
            document.dispatchEvent(new CustomEvent('mervo-ipc-call', { detail: make(callback, error) }));
          }));
          const asObject = (cmd, headers, body) => (callback, error) => ({ callback, error, cmd, headers, body });
          return {
            text: await send((c, e) => `${c} ${e}\\0{}\\0{}\\0plugin:app|name`),
            separatorInCommand: await send((c, e) => `${c} ${e}\\0{}\\0{}\\0plugin:app|name\\0x`),
            object: await send(asObject('plugin:app|name', '{}', '{}')),
            separatorInHeaders: await send(asObject('plugin:app|name', '{"a":"\\0"}', '{}')),
            separatorInBody: await send(asObject('plugin:app|name', '{}', '"\\0"')),
          };
        """)
        self.assertEqual(outcome, {
            "text": {"ok": "Mervo"},
            "separatorInCommand": {"error": "Command plugin:app|name\x00x not allowed by ACL"},
            "object": {"ok": "Mervo"},
            "separatorInHeaders": {"error": "malformed ipc call"},
            "separatorInBody": {"error": "malformed ipc call"},
        })
        self.assertIsNone(self.shell.process.poll())

    def test_hooks_on_everything_the_transport_could_touch_never_see_the_key(self):
        observed = self.run_script("""
          const seen = [];
          const apply = Reflect.apply;
          const construct = Reflect.construct;
          const push = Array.prototype.push;
          const stringify = JSON.stringify;
          const decode = TextDecoder.prototype.decode;
          const decoder = new TextDecoder();
          const isView = ArrayBuffer.isView;
          let busy = false;
          // Records what a hook saw; hooks reached while recording pass through.
          const note = (value) => {
            try {
              let text;
              if (typeof value === 'string') text = value;
              else if (value instanceof ArrayBuffer) text = apply(decode, decoder, [new Uint8Array(value)]);
              else if (isView(value)) text = apply(decode, decoder, [value]);
              else if (typeof value === 'function') text = 'function';
              else if (value !== null && typeof value === 'object') text = stringify(value);
              else text = String(value);
              apply(push, seen, [text]);
            } catch (_) {}
          };
          const restore = [];
          const hook = (owner, name) => {
            const descriptor = Object.getOwnPropertyDescriptor(owner, name);
            if (!descriptor || !descriptor.configurable) return;
            apply(push, restore, [() => Object.defineProperty(owner, name, descriptor)]);
            if (typeof descriptor.value === 'function') {
              const original = descriptor.value;
              Object.defineProperty(owner, name, { ...descriptor, value: function (...args) {
                const result = new.target ? construct(original, args, new.target) : apply(original, this, args);
                if (!busy) {
                  busy = true;
                  try {
                    for (let i = 0; i < args.length; i += 1) note(args[i]);
                    note(result);
                  } finally {
                    busy = false;
                  }
                }
                return result;
              } });
            } else if (descriptor.get) {
              const get = descriptor.get;
              Object.defineProperty(owner, name, { ...descriptor, get() {
                const value = apply(get, this, []);
                if (!busy) {
                  busy = true;
                  try { note(value); } finally { busy = false; }
                }
                return value;
              } });
            }
          };
          const owners = [window, JSON, Object, Reflect, Array.prototype, String.prototype, Object.prototype,
                          Function.prototype, Promise.prototype, Promise, EventTarget.prototype,
                          Event.prototype, CustomEvent.prototype, Headers.prototype, Request.prototype,
                          Response.prototype, Crypto.prototype, TextEncoder.prototype, TextDecoder.prototype,
                          Uint8Array.prototype, ArrayBuffer.prototype, Map.prototype, Location.prototype,
                          Document.prototype, Node.prototype, XMLHttpRequest.prototype, Number.prototype];
          for (const owner of owners) {
            for (const name of Object.getOwnPropertyNames(owner)) {
              if (owner === window && !['fetch', 'Headers', 'Request', 'CustomEvent', 'Event', 'btoa', 'atob',
                                        'postMessage', 'dispatchEvent', 'addEventListener'].includes(name)) continue;
              if (['constructor', 'prototype', 'caller', 'arguments', '__proto__'].includes(name)) continue;
              hook(owner, name);
            }
          }
          for (const name of ['invokeKey', 'key', 'headers', 'body', 'payload', '__MERVO_IPC__', 'webkit']) {
            Object.defineProperty(Object.prototype, name, {
              configurable: true,
              get() { seen.push('get ' + name); return undefined; },
              set(value) { note(value); Object.defineProperty(this, name, { value, writable: true, configurable: true, enumerable: true }); },
            });
            restore.push(() => delete Object.prototype[name]);
          }
          const outcomes = [];
          const streamed = [];
          for (let i = 0; i < 20; i += 1) {
            outcomes.push(await withLimit(b.invoke('plugin:app|name')));
            outcomes.push(await withLimit(b.invoke('plugin:bridge_test|echo', new Uint8Array([i, 1, 2]))));
            outcomes.push(await withLimit(b.invoke('plugin:bridge_test|echo', { i }, { headers: { 'X-N': String(i) } })));
            outcomes.push(await withLimit(b.invoke('plugin:tray|new')));
          }
          const id = b.transformCallback((message) => streamed.push(message));
          outcomes.push(await withLimit(b.invoke('plugin:bridge_test|stream', { count: 2, size: 20000, onMessage: `__CHANNEL__:${id}` })));
          const until = Date.now() + 10000;
          while (streamed.length < 3 && Date.now() < until) await new Promise((resolve) => setTimeout(resolve, 50));
          for (const f of [b.postMessage, b.ipc, b.invoke, window.ipc.postMessage]) note(Function.prototype.toString.call(f));
          const webkitInPage = typeof window.webkit === 'object' && window.webkit !== null &&
                               window.webkit.messageHandlers !== undefined && 'ipc' in window.webkit.messageHandlers;
          for (const undo of restore.reverse()) undo();
          const key = await withLimit(b.invoke('plugin:bridge_test|key'));
          return {
            key: key.ok,
            seen,
            answered: outcomes.filter((outcome) => outcome !== 'no reply').length,
            streamed: streamed.length,
            webkitInPage,
          };
        """, timeout=180)
        key = observed["key"]
        self.assertIsInstance(key, str)
        self.assertEqual(len(key), 20)
        self.assertEqual(observed["answered"], 81)
        self.assertEqual(observed["streamed"], 3)
        self.assertFalse(observed["webkitInPage"])
        self.assertGreater(len(observed["seen"]), 100)
        leaks = [text for text in observed["seen"] if key in text]
        self.assertEqual(leaks, [])

    def test_a_cross_origin_frame_holding_the_key_gets_nothing_through(self):
        frame_url = "https://www.app.mervo.io/frame"
        self.server.route(frame_url, Response("""<!doctype html><script>
          window.addEventListener('message', async (event) => {
            const key = event.data;
            const outcome = {};
            try {
              const response = await fetch('ipc://localhost/' + encodeURIComponent('plugin:app|name'), {
                method: 'POST', body: '{}',
                headers: { 'Content-Type': 'application/json', 'Mervo-Callback': '1', 'Mervo-Error': '2',
                           'Mervo-Invoke-Key': key },
              });
              outcome.scheme = { status: response.status, body: await response.text() };
            } catch (error) {
              outcome.scheme = { failed: String(error) };
            }
            outcome.handler = Boolean(window.webkit && window.webkit.messageHandlers &&
                                      window.webkit.messageHandlers.ipc);
            outcome.ipcGlobal = 'ipc' in window;
            outcome.bridge = '__MERVO_BRIDGE__' in window;
            fetch('https://app.mervo.io/__report', { method: 'POST', mode: 'no-cors',
                                                     body: JSON.stringify(outcome) });
          });
          parent.postMessage('ready', '*');
        </script>""", inject_helper=False))
        self.run_script("""
          const key = (await withLimit(b.invoke('plugin:bridge_test|key'))).ok;
          const frame = document.createElement('iframe');
          const ready = new Promise((resolve) => window.addEventListener('message', resolve, { once: true }));
          frame.src = '%s';
          document.body.appendChild(frame);
          await ready;
          frame.contentWindow.postMessage(key, '*');
          return true;
        """ % frame_url)
        report = self.server.wait_for_report()
        # Refused by the shell, or not even let through by the engine.
        if "status" in report["scheme"]:
            self.assertEqual(report["scheme"], {"status": 403, "body": "ipc calls are accepted from the top frame only"})
        self.assertEqual({name: report[name] for name in ("handler", "ipcGlobal", "bridge")},
                         {"handler": False, "ipcGlobal": False, "bridge": False})
        self.assertEqual(self.run_script("return await withLimit(b.invoke('plugin:app|name'));"), {"ok": "Mervo"})

    def test_replies_and_channel_data_do_not_follow_a_navigation(self):
        second_url = "https://app.mervo.io/second"
        self.server.route(second_url, """<!doctype html><html><head><script>
          window.__arrived = [];
          document.addEventListener('mervo-ipc-reply', (event) => window.__arrived.push(event.detail));
        </script></head><body>second</body></html>""")
        self.run_script("""
          b.invoke('plugin:bridge_test|delay', { ms: 1500 });
          const id = b.transformCallback(() => {});
          b.invoke('plugin:bridge_test|stream', { count: 2, size: 50000, delay: 1500, onMessage: `__CHANNEL__:${id}` });
          b.invoke('plugin:bridge_test|stream', { count: 2, size: 10, delay: 1500, onMessage: `__CHANNEL__:${id}` });
          return true;
        """)
        # The first page's answers come while the second page listens.
        navigate(self.server, second_url, 2)
        outcome = self.run_script("""
          // Longer than the first page's calls take: their answers have come and gone.
          const own = await withLimit(b.invoke('plugin:bridge_test|delay', { ms: 4000 }));
          const guessed = [];
          for (let i = 0; i < 20; i += 1) {
            guessed.push(await withLimit(b.invoke('plugin:__MERVO_CHANNEL__|fetch', {},
                                                  { headers: { 'Mervo-Channel-Id': String(i) } })));
          }
          // A JSON answer arrives as "<id>\\0<JSON>".
          const json = (detail) => typeof detail === 'string' ? detail.slice(detail.indexOf('\\0') + 1) : null;
          return { own, arrived: window.__arrived.map(json),
                   guessed: [...new Set(guessed.map(JSON.stringify))] };
        """)
        self.assertEqual(outcome, {
            "own": {"ok": 4000},
            "arrived": ["4000"] + ['"data not found"'] * 20,
            "guessed": [json.dumps({"error": "data not found"}, separators=(",", ":"))],
        })


class FallbackTransportTest(BridgeTestCase):
    """The engine rejects the first message to the transport's handler."""

    def test_a_failed_message_switches_the_page_to_the_ipc_scheme(self):
        self.shell = self.start_bridge_shell("--reject-world-messages", "1")
        outcome = self.evaluate("(async () => {" + WITH_LIMIT + """
          let lostReplies = 0;
          const realWarn = console.warn;
          console.warn = (...args) => {
            if (String(args[0]).includes("Couldn't find callback")) lostReplies += 1;
            return realWarn.apply(console, args);
          };
          const first = await withLimit(b.invoke('plugin:bridge_test|echo', { n: 1 }));
          const name = await withLimit(b.invoke('plugin:app|name'));
          const refused = await withLimit(b.invoke('plugin:tray|new'));
          const bytes = await withLimit(b.invoke('plugin:bridge_test|echo', new Uint8Array([9, 8])));
          const map = await withLimit(b.invoke('plugin:bridge_test|echo', new Map([['k', 'v']])));
          const drag = await withLimit(b.invoke('plugin:window|start_dragging', new ArrayBuffer(1)));
          const page = await withLimit(b.invoke('plugin:bridge_test|page'));
          // Large bytes, and several calls of one turn, on the scheme too.
          const large = new Uint8Array(100000).map((_, i) => i % 253);
          const echoed = await withLimit(b.invoke('plugin:bridge_test|echo', large));
          const turn = await withLimit(Promise.all([1, 2, 3].map((n) => b.invoke('plugin:bridge_test|echo', { n }))));
          await new Promise((resolve) => setTimeout(resolve, 500));
          console.warn = realWarn;
          const echoedBytes = new Uint8Array(echoed.ok);
          return { first, name, refused, bytes: Array.from(new Uint8Array(bytes.ok)), map, drag, page, lostReplies,
                   large: echoedBytes.length === large.length && echoedBytes.every((value, i) => value === large[i]),
                   turn };
        })()""", 60)
        self.assertEqual(outcome, {
            "first": {"ok": {"n": 1}},
            "name": {"ok": "Mervo"},
            "refused": {"error": "plugin tray not found"},
            "bytes": [9, 8],
            "map": {"ok": {"k": "v"}},
            "drag": {"error": "invalid args `label` for command `start_dragging`: command start_dragging "
                              "expected a value for key label but the IPC call used a bytes payload"},
            # The scheme path credits the call to the engine-set Origin.
            "page": {"ok": "https://app.mervo.io"},
            "lostReplies": 0,
            "large": True,
            "turn": {"ok": [{"n": 1}, {"n": 2}, {"n": 3}]},
        })


if __name__ == "__main__":
    unittest.main()
