"""Page events in the real engine: listen, unlisten, emit and emit_to with
the target rules, the name rule and its messages, the page's listeners
object, and records that end with the page that made them."""

import json
import unittest

from bridge_e2e import BridgeTestCase
from mervo_e2e import HarnessError, wait_until

# Page helpers: listeners record what they hear in __heard; settle() emits a
# sentinel to a listener of its own and waits for it, which proves that the
# deliveries queued before it have all run.
HELPERS = """
(() => {
  const bridge = window.__MERVO_BRIDGE__;
  window.__heard = [];
  window.__call = (command, args) => bridge.invoke(command, args).then((ok) => ({ ok }), (error) => ({ error }));
  window.__handler = (tag) => bridge.transformCallback(
    (event) => window.__heard.push({ tag, event: event.event, payload: event.payload, id: event.id }));
  window.__listen = (event, target, tag, handler) =>
    bridge.invoke('plugin:event|listen', { event, target, handler: handler ?? window.__handler(tag) });
  let sentinel = null;
  window.__settle = async () => {
    if (sentinel === null) {
      sentinel = await window.__listen('settled', { kind: 'Any' }, '__settled');
    }
    const seen = window.__heard.filter((h) => h.tag === '__settled').length;
    await bridge.invoke('plugin:event|emit', { event: 'settled' });
    while (window.__heard.filter((h) => h.tag === '__settled').length === seen) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    const heard = window.__heard.filter((h) => h.tag !== '__settled');
    window.__heard = [];
    return heard;
  };
  return true;
})()
"""

ANY = {"kind": "Any"}
APP = {"kind": "App"}


def labelled(kind, label="main"):
    return {"kind": kind, "label": label}


class PageEventsTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.shell = self.start_bridge_shell()
        self.assertTrue(self.evaluate(HELPERS))

    def helpers_installed(self):
        try:
            return self.evaluate(HELPERS, timeout=3)
        except HarnessError:
            return False

    def heard_after(self, script):
        return self.evaluate(f"(async () => {{ {script}; return window.__settle(); }})()")

    def test_ids_and_target_rules(self):
        ids = self.evaluate("""
          (async () => {
            const shared = window.__handler('window');
            return [
              await window.__listen('rule', { kind: 'Window', label: 'main' }, null, shared),
              await window.__listen('rule', { kind: 'Window', label: 'main' }, null, shared),
              await window.__listen('rule', { kind: 'Any' }, 'any'),
              await window.__listen('rule', { kind: 'App' }, 'app'),
              await window.__listen('rule', { kind: 'AnyLabel', label: 'main' }, 'anylabel'),
              await window.__listen('rule', { kind: 'Webview', label: 'main' }, 'webview'),
              await window.__listen('rule', { kind: 'WebviewWindow', label: 'main' }, 'webviewwindow'),
              await window.__listen('rule', { kind: 'Window', label: 'other' }, 'other'),
            ];
          })()
        """)
        # The first listener of the run has id 0.
        self.assertEqual(ids, list(range(8)))
        everyone = ["window", "window", "any", "app", "anylabel", "webview", "webviewwindow", "other"]
        rows = [
            ("emit", None, everyone),
            ("emit_to", ANY, everyone),
            ("emit_to", APP, ["any", "app"]),
            ("emit_to", labelled("AnyLabel"), ["window", "window", "any", "anylabel", "webview", "webviewwindow"]),
            ("emit_to", labelled("Window"), ["window", "window", "any", "anylabel"]),
            ("emit_to", labelled("Webview"), ["any", "anylabel", "webview"]),
            ("emit_to", labelled("WebviewWindow"), ["any", "anylabel", "webviewwindow"]),
            ("emit_to", labelled("Window", "mai"), ["any"]),
        ]
        for command, target, expected in rows:
            with self.subTest(command=command, target=target):
                args = {"event": "rule", "payload": {"n": [1, "two"]}}
                if target is not None:
                    args["target"] = target
                heard = self.heard_after(f"await window.__call('plugin:event|{command}', {json.dumps(args)})")
                self.assertEqual(sorted(h["tag"] for h in heard), sorted(expected))
                self.assertTrue(all(h["payload"] == {"n": [1, "two"]} and h["event"] == "rule" for h in heard))
        # The shared handler heard each of its two listeners, with their own ids.
        heard = self.heard_after("await window.__call('plugin:event|emit_to', "
                                 "{ event: 'rule', target: { kind: 'Window', label: 'main' } })")
        self.assertEqual(sorted(h["id"] for h in heard if h["tag"] == "window"), [0, 1])
        self.assertTrue(all(h["payload"] is None for h in heard))

    def test_names_and_argument_failures(self):
        rule = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."
        rows = [
            ("listen", {"event": "a b", "target": ANY, "handler": 1},
             f"invalid args `event` for command `listen`: {rule}"),
            ("listen", {"event": "a.b", "target": ANY, "handler": 1},
             f"invalid args `event` for command `listen`: {rule}"),
            ("unlisten", {"event": "a.b", "eventId": 1}, f"invalid args `event` for command `unlisten`: {rule}"),
            ("emit", {"event": "a b"}, f"invalid args `event` for command `emit`: {rule}"),
            ("emit_to", {"event": "a.b", "target": ANY}, f"invalid args `event` for command `emit_to`: {rule}"),
            ("listen", {"event": "e", "target": {"kind": "Nope"}, "handler": 1},
             "invalid args `target` for command `listen`: unknown variant `Nope`, expected one of `Any`, "
             "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"),
            ("emit_to", {"event": "e", "target": {"kind": "Window"}},
             "invalid args `target` for command `emit_to`: missing field `label`"),
            ("listen", {"event": "e", "target": ANY},
             "invalid args `handler` for command `listen`: command listen missing required key handler"),
            ("unlisten", {"event": "e"},
             "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId"),
        ]
        calls = [[f"plugin:event|{command}", args] for command, args, _ in rows]
        outcomes = self.evaluate(f"""
          (async () => {{
            const outcomes = [];
            for (const [command, args] of {json.dumps(calls)}) outcomes.push(await window.__call(command, args));
            return outcomes;
          }})()
        """)
        for (command, args, expected), outcome in zip(rows, outcomes):
            with self.subTest(command=command, args=args):
                self.assertEqual(outcome, {"error": expected})

        # The empty name and every allowed mark are accepted; an unknown id
        # unlistens quietly.
        heard = self.heard_after("""
          await window.__listen('', { kind: 'Any' }, 'empty');
          await window.__listen('Ab9-/:_\u00e9', { kind: 'Any' }, 'marks');
          window.__unknown = await window.__call('plugin:event|unlisten', { event: '', eventId: 4000000000 });
          await window.__call('plugin:event|emit', { event: '' });
          await window.__call('plugin:event|emit', { event: 'Ab9-/:_\u00e9', payload: 3 })
        """)
        self.assertEqual(sorted((h["tag"], h["payload"]) for h in heard), [("empty", None), ("marks", 3)])
        self.assertEqual(self.evaluate("window.__unknown"), {"ok": None})

    def test_unlisten_unregister_and_the_listeners_object(self):
        heard = self.heard_after("""
          const kept = await window.__listen('u', { kind: 'Any' }, 'kept');
          const removed = await window.__listen('u', { kind: 'Any' }, 'removed');
          const unregistered = await window.__listen('u', { kind: 'Any' }, 'unregistered');
          await window.__call('plugin:event|unlisten', { event: 'u', eventId: removed });
          window.__MERVO_EVENT_PLUGIN__.unregisterListener('u', unregistered);
          await window.__call('plugin:event|emit', { event: 'u' })
        """)
        self.assertEqual([h["tag"] for h in heard], ["kept"])
        shape = self.evaluate("""
          (() => {
            const name = '__internal_unstable_listeners_object_id__';
            const listeners = window[name];
            const entry = listeners['u'];
            const id = Object.getOwnPropertyNames(entry)[0];
            const descriptor = Object.getOwnPropertyDescriptor(entry, id);
            return {
              onWindow: Object.keys(window).includes(name),
              listenersProto: Object.getPrototypeOf(listeners) === null,
              entryProto: Object.getPrototypeOf(entry) === null,
              entryEnumerable: Object.keys(listeners).length,
              ids: Object.getOwnPropertyNames(entry).length,
              configurable: descriptor.configurable,
              enumerable: descriptor.enumerable,
              value: Object.keys(descriptor.value),
              target: descriptor.value.target,
            };
          })()
        """)
        self.assertEqual(shape, {"onWindow": False, "listenersProto": True, "entryProto": True,
                                 "entryEnumerable": 0, "ids": 3, "configurable": True, "enumerable": False,
                                 "value": ["target", "handlerId"], "target": {"kind": "Any"}})

    def test_records_end_with_their_page_and_the_new_page_skips_stale_ids(self):
        old_id = self.evaluate("window.__listen('r', { kind: 'Any' }, 'old')")
        self.server.execute("location.reload()")
        self.server.wait_for_page_loads(2)
        # A script sent while the old page unloads can be lost with it: ask
        # until the new page answers.
        wait_until(self.helpers_installed, 30, message="the reloaded page to answer")
        new_id = self.evaluate("window.__listen('r', { kind: 'Any' }, 'new')")
        self.assertGreater(new_id, old_id)
        heard = self.heard_after("await window.__call('plugin:event|emit', { event: 'r' })")
        self.assertEqual([(h["tag"], h["id"]) for h in heard], [("new", new_id)])
        # The old record went with its page: an entry the new page puts under
        # the old id is not reached by the next event.
        heard = self.heard_after(f"""
          Object.defineProperty(window.__internal_unstable_listeners_object_id__['r'], '{old_id}',
                                {{ value: {{ target: {{ kind: 'Any' }}, handlerId: window.__handler('revived') }} }});
          await window.__call('plugin:event|emit', {{ event: 'r' }})
        """)
        self.assertEqual(sorted((h["tag"], h["id"]) for h in heard), [("new", new_id)])


if __name__ == "__main__":
    unittest.main()
