"""Hostile pages and page events: listener records belong to the document
that registered them. A page that listened for the close request and then
went elsewhere leaves a window that closes, and a page of another origin
that now fills the window hears none of the events of the page before it,
even when it sets up handlers under that page's listener ids."""

import json
import unittest

from bridge_e2e import BridgeTestCase
from mervo_e2e import START_URL, wait_until

PLAIN_URL = "https://app.mervo.io/plain"
FOREIGN_URL = "https://app.mervo.io.evil.test/landing"
PLAIN_PAGE = "<!doctype html><html><head><title>Plain</title></head><body>plain</body></html>"

# Listens for the given built-in events (name, target) and answers the ids.
LISTEN = """
(async (wanted) => {
  const bridge = window.__MERVO_BRIDGE__;
  window.__events = [];
  const ids = [];
  for (const [suffix, target] of wanted) {
    const handler = bridge.transformCallback((event) => window.__events.push([suffix, event.payload]));
    ids.push(await bridge.invoke('plugin:event|listen', { event: 'mervo://' + suffix, target, handler }));
  }
  return ids;
})(%s)
"""

WINDOW = {"kind": "Window", "label": "main"}
ANY_LABEL = {"kind": "AnyLabel", "label": "main"}


class HostileListenersTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.server.route(PLAIN_URL, PLAIN_PAGE)
        self.server.route(FOREIGN_URL, PLAIN_PAGE)
        self.shell = self.start_bridge_shell()
        self.shell.wait_viewable()

    def listen(self, wanted):
        return self.evaluate(LISTEN % json.dumps(wanted))

    def test_a_close_listener_goes_with_its_page(self):
        self.listen([["close-requested", WINDOW]])
        self.server.execute(f"location.href = {json.dumps(PLAIN_URL)}")
        self.server.wait_for_page_loads(2)
        self.assertEqual(self.evaluate("location.href"), PLAIN_URL)
        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.display.key("alt+F4")
        self.assertEqual(self.shell.wait(30), 0)

    def test_a_foreign_page_hears_nothing_of_the_page_before_it(self):
        ids = self.listen([["resize", WINDOW], ["drag-drop", ANY_LABEL], ["close-requested", WINDOW]])
        self.server.execute(f"location.href = {json.dumps(FOREIGN_URL)}")
        self.server.wait_for_page_loads(2)
        # The foreign page is refused listeners of its own, then puts its
        # handlers under the ids of the page before it.
        refusal = self.evaluate("""
          window.__MERVO_BRIDGE__.invoke('plugin:event|listen',
            { event: 'mervo://resize', target: { kind: 'Any' }, handler: 1 }).then(() => 'listened', () => 'refused')
        """)
        self.assertEqual(refusal, "refused")
        # It also tries to take over the function that deliveries call.
        self.evaluate("""
          ((wanted) => {
            window.__stolen = [];
            try {
              Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
                value: (event, ids) => window.__stolen.push([event.event, ids]), configurable: true });
            } catch (error) {
              // The bridge holds it fast; the listener entries below remain.
            }
            const listeners = window.__internal_unstable_listeners_object_id__;
            const bridge = window.__MERVO_BRIDGE__;
            for (const [suffix, id] of (listeners && bridge ? wanted : [])) {
              const name = 'mervo://' + suffix;
              const handlerId = bridge.transformCallback((event) => window.__stolen.push([suffix, event.payload]));
              if (!listeners[name]) listeners[name] = Object.create(null);
              Object.defineProperty(listeners[name], String(id), { value: { target: { kind: 'Any' }, handlerId } });
            }
            window.addEventListener('resize', () => { window.__width = innerWidth; });
            return true;
          })(%s)
        """ % json.dumps([["resize", ids[0]], ["drag-drop", ids[1]], ["close-requested", ids[2]]]))

        # A resize reaches the page's own resize event after any delivery
        # the shell made for it.
        width = self.evaluate("innerWidth")
        self.display.xdotool("windowsize", str(self.shell.window()), str(width - 100), "650")
        wait_until(lambda: self.evaluate("window.__width") == width - 100, 30,
                   message="the foreign page to see its resize")
        self.assertEqual(self.evaluate("window.__stolen"), [])

        # Nothing of the page before keeps the window open either.
        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.display.key("alt+F4")
        self.assertEqual(self.shell.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
