"""The path group through the page bridge, against the real backend's
standard directories (the harness gives the shell its own home and XDG
folders)."""

import json
import os
import unittest

from mervo_e2e import START_URL, ShellTestCase

# Calls plugin:path|<command> and reports {ok: value} or {error: value}.
CALL = """
window.__MERVO_BRIDGE__.invoke('plugin:path|' + %s, %s)
  .then((value) => ({ ok: value }), (error) => ({ error }))
"""


class PathCommandsTest(ShellTestCase):
    def test_directories_and_path_texts(self):
        self.server.route(START_URL, "<!doctype html><html><head><title>Mervo</title></head><body></body></html>")
        shell = self.start_shell()
        self.server.wait_for_page_loads(1)
        home = shell.home
        program_folder = os.path.realpath(os.path.dirname(os.environ["MERVO_TEST_HOST"]))
        cases = [
            ("resolve_directory", {"directory": 21}, {"ok": home}),
            ("resolve_directory", {"directory": 21, "path": "/etc"}, {"ok": "/etc"}),
            ("resolve_directory", {"directory": 14}, {"ok": os.path.join(home, "data", "io.mervo.desktop")}),
            ("resolve_directory", {"directory": 16, "path": "a/b"},
             {"ok": os.path.join(home, "cache", "io.mervo.desktop", "a/b")}),
            ("resolve_directory", {"directory": 22}, {"ok": home}),
            ("resolve_directory", {"directory": 11, "path": "../x"}, {"ok": program_folder + "/_up_/x"}),
            ("resolve_directory", {"directory": 6}, {"error": "unknown path"}),
            ("resolve", {"paths": ["x", "./y/.."]}, {"ok": os.path.join(os.getcwd(), "x")}),
            ("join", {"paths": ["/a", "../b"]}, {"ok": "/b"}),
            ("dirname", {"path": "/"}, {"error": "path does not have a parent"}),
            ("basename", {"path": "/x/report.pdf", "ext": ".pdf"}, {"ok": "report"}),
        ]
        for command, arguments, outcome in cases:
            self.assertEqual(self.evaluate(CALL % (json.dumps(command), json.dumps(arguments))), outcome, (command, arguments))


if __name__ == "__main__":
    unittest.main()
