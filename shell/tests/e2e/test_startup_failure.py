"""Start-up failures end the process with status 101 and one report line."""

import time
import unittest

from mervo_e2e import ShellTestCase


class StartupFailureTest(ShellTestCase):
    def test_context_construction_failure_exits_101_with_one_line_and_no_window(self):
        shell = self.start_shell("--fail-context-construction")
        self.assertEqual(shell.wait(30), 101)
        lines = shell.stderr.splitlines()
        self.assertEqual(len(lines), 1, shell.stderr)
        self.assertIn("context", lines[0])
        self.assertEqual(self.display.find_windows("Mervo"), [])


if __name__ == "__main__":
    unittest.main()
