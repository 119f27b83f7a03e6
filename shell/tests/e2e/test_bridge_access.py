"""The access check in the real engine: which pages reach which commands
through the page bridge, and what the refused ones are told."""

import json
import urllib.parse
import unittest

from bridge_e2e import PAGE, BridgeTestCase
from mervo_e2e import navigate

# Runs each call with a time limit and reports {ok: value} or {error: value}
# or "no reply".
CALLS = """
(async () => {
  const bridge = window.__MERVO_BRIDGE__;
  const commands = %s;
  const outcomes = {};
  for (const command of commands) {
    // Only a call that never answers waits this out.
    const timeout = new Promise((resolve) => setTimeout(() => resolve('no reply'), 20000));
    outcomes[command] = await Promise.race([
      bridge.invoke(command).then((value) => ({ ok: value }), (error) => ({ error })),
      timeout,
    ]);
  }
  return outcomes;
})()
"""

COMMANDS = [
    "plugin:app|name",
    "plugin:window|close",
    "start_drag",
    "unknown_app_command",
    "plugin:tray|new",
    "plugin:__MERVO_CHANNEL__|fetch",
]


def refused(command):
    return {"error": f"Command {command} not allowed by ACL"}


GRANTED_OUTCOMES = {
    "plugin:app|name": {"ok": "Mervo"},
    "plugin:window|close": refused("plugin:window|close"),
    "start_drag": refused("start_drag"),
    "unknown_app_command": refused("unknown_app_command"),
    "plugin:tray|new": {"error": "plugin tray not found"},
    "plugin:__MERVO_CHANNEL__|fetch": {"error": "missing channel id header"},
}

FOREIGN_OUTCOMES = {command: refused(command) for command in COMMANDS}
FOREIGN_OUTCOMES["plugin:__MERVO_CHANNEL__|fetch"] = {"error": "missing channel id header"}


HOSTED = "https://app.mervo.io/**"
WWW = "https://www.app.mervo.io/**"
SUBDOMAINS = "https://*.app.mervo.io/**"


def with_grants(outcomes, patterns):
    """The outcomes plus the test command that reports which grants
    admitted it (the grants that travel with the call)."""
    command = "plugin:bridge_test|grants"
    return {**outcomes, command: {"ok": patterns} if patterns else refused(command)}


class BridgeAccessTest(BridgeTestCase):
    def test_outcomes_by_calling_page(self):
        pages = [
            ("https://app.mervo.io/", with_grants(GRANTED_OUTCOMES, [HOSTED])),
            ("https://www.app.mervo.io/deep/path?q=1", with_grants(GRANTED_OUTCOMES, [WWW, SUBDOMAINS])),
            ("https://a.b.app.mervo.io/", with_grants(GRANTED_OUTCOMES, [SUBDOMAINS])),
            ("http://app.mervo.io/", with_grants(FOREIGN_OUTCOMES, [])),
            ("https://app.mervo.io.evil.test/", with_grants(FOREIGN_OUTCOMES, [])),
        ]
        for url, _ in pages[1:]:
            self.server.route(url, PAGE)
        self.start_bridge_shell()
        for number, (url, expected) in enumerate(pages, start=1):
            with self.subTest(page=url):
                if number > 1:
                    navigate(self.server, url, number)
                self.assertTrue(self.evaluate("window.isMervoDesktop === true"))
                outcomes = self.evaluate(CALLS % (COMMANDS + ["plugin:bridge_test|grants"],))
                self.assertEqual(outcomes, expected)

    def test_outcomes_on_the_local_page(self):
        shell = self.start_bridge_shell()
        commands = COMMANDS + ["plugin:bridge_test|grants", "plugin:window|start_dragging"]
        # Only the shell itself loads its own pages.
        shell.load("mervo://localhost/#" + urllib.parse.quote(json.dumps(commands), safe=""))
        report = self.server.wait_for_report(timeout=30)
        self.assertTrue(report["page"].startswith("mervo://localhost/"), report)
        self.assertEqual(report["outcomes"], {
            "plugin:app|name": {"ok": "Mervo"},
            "plugin:window|close": refused("plugin:window|close"),
            "start_drag": {"ok": None},
            "unknown_app_command": {"error": "Command unknown_app_command not found"},
            "plugin:tray|new": {"error": "plugin tray not found"},
            "plugin:__MERVO_CHANNEL__|fetch": {"error": "missing channel id header"},
            "plugin:bridge_test|grants": {"ok": ["local"]},
            "plugin:window|start_dragging": {"ok": None},
        })

    def test_page_globals(self):
        self.start_bridge_shell()
        facts = self.evaluate("""(() => {
          const bridge = window.__MERVO_BRIDGE__;
          const descriptor = Object.getOwnPropertyDescriptor(window, '__MERVO_BRIDGE__');
          return {
            flag: window.isMervoDesktop,
            bridgeWritable: descriptor.writable,
            members: ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback',
                      'convertFileSrc', 'ipc', 'postMessage'].map((name) => typeof bridge[name]),
            callbacksIsMap: bridge.callbacks instanceof Map,
            path: bridge.plugins.path,
            metadata: bridge.metadata,
            pattern: window.__MERVO_PATTERN__.pattern,
            patternFrozen: Object.isFrozen(window.__MERVO_PATTERN__),
            ipcFrozen: Object.isFrozen(window.ipc),
            convert: bridge.convertFileSrc('/a b/c.png'),
            convertIpc: bridge.convertFileSrc('plugin:app|name', 'ipc'),
            unregisterListener: typeof window.__MERVO_EVENT_PLUGIN__.unregisterListener,
            dispatch: typeof window.__internal_unstable_listeners_function_id__,
            keyHidden: !/[A-Za-z0-9.\\-:+=^!\\/*?&<>()\\[\\]{}@%$#]{20}/.test(
                bridge.postMessage.toString().replace(/[A-Za-z_]+/g, ' ')),
          };
        })()""")
        self.assertEqual(facts, {
            "flag": True,
            "bridgeWritable": False,
            "members": ["function"] * 7,
            "callbacksIsMap": True,
            "path": {"sep": "/", "delimiter": ":"},
            "metadata": {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}},
            "pattern": "brownfield",
            "patternFrozen": True,
            "ipcFrozen": True,
            "convert": "asset://localhost/%2Fa%20b%2Fc.png",
            "convertIpc": "ipc://localhost/plugin%3Aapp%7Cname",
            "unregisterListener": "function",
            "dispatch": "function",
            "keyHidden": True,
        })

    def test_identity_commands(self):
        self.start_bridge_shell()
        outcomes = self.evaluate(CALLS % ([
            "plugin:app|name", "plugin:app|version", "plugin:app|identifier", "plugin:app|mervo_version",
            "plugin:app|bundle_type", "plugin:app|supports_multiple_windows",
            "plugin:app|register_listener", "plugin:window|activity_name",
            "plugin:webview|internal_toggle_devtools", "plugin:window|start_dragging",
            "plugin:window", "plugin:window|start_dragging|x", "Plugin:app|name", "plugin:shell|open",
            "plugin:path|join",
        ],))
        self.assertEqual(outcomes, {
            "plugin:app|name": {"ok": "Mervo"},
            "plugin:app|version": {"ok": "0.0.1"},
            "plugin:app|identifier": {"ok": "io.mervo.desktop"},
            "plugin:app|mervo_version": {"ok": "0.0.1"},
            "plugin:app|bundle_type": {"ok": None},
            "plugin:app|supports_multiple_windows": {"ok": True},
            "plugin:app|register_listener": {"error": "Command register_listener not found"},
            "plugin:window|activity_name": {"error": "Command activity_name not found"},
            "plugin:webview|internal_toggle_devtools": {"error": "Command internal_toggle_devtools not found"},
            "plugin:window|start_dragging": {"ok": None},
            "plugin:window": refused("plugin:window"),
            "plugin:window|start_dragging|x": refused("plugin:window|start_dragging|x"),
            "Plugin:app|name": refused("Plugin:app|name"),
            # Reached, and refused for want of their arguments.
            "plugin:shell|open": {"error": "invalid args `path` for command `open`: command open missing required key path"},
            "plugin:path|join": {"error": "invalid args `paths` for command `join`: command join missing required key paths"},
        })


if __name__ == "__main__":
    unittest.main()
