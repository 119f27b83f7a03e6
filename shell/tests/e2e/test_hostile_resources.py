"""What a hostile hosted page can make the shell hold, in the real engine:
resources go with the document that made them (a reload releases them, and
their ids answer as unknown), and a page holds at most its allowance of
resources and bytes, a call past it failing with the limit's text while the
shell keeps answering. The shell's resident memory is measured and printed;
only a robust bound on it is asserted."""

import json
import unittest

from mervo_e2e import START_URL, ShellTestCase

PAGE = """<!doctype html><html><head><title>Mervo resources</title></head><body><script>
  window.call = (command, args) => window.__MERVO_BRIDGE__.invoke(command, args)
    .then((value) => ({ ok: value }), (error) => ({ error }));
  // Ten items with 20 MiB texts, as a page that hoards would make them;
  // the outcomes without the texts.
  window.hoard = async () => {
    const text = 'x'.repeat(20 * 1024 * 1024);
    const outcomes = [];
    for (let i = 0; i < 10; i++) {
      outcomes.push(await call('plugin:menu|new', { kind: 'MenuItem', options: { text } }));
    }
    return outcomes;
  };
  // A menu of count plain items: count + 1 resources in one call.
  window.menuOf = (count) => call('plugin:menu|new', { kind: 'Menu', options: {
    items: Array.from({ length: count }, (_, i) => ({ text: 'item ' + i })) } });
</script></body></html>"""

LIMIT_TEXT = "too many resources: a page may hold at most 10000 resources of 67108864 bytes in all"


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS line")


class HostileResourcesTest(ShellTestCase):
    def start(self):
        self.server.route(START_URL, PAGE)
        shell = self.start_shell()
        self.server.wait_for_page_finished(1)
        shell.wait_viewable()
        return shell

    def call(self, command, args=None):
        return self.evaluate(f"call({json.dumps('plugin:' + command)}, {json.dumps(args or {})})")

    def reload(self, pages_so_far):
        self.server.execute("location.reload()")
        self.server.wait_for_page_finished(pages_so_far + 1)
        return pages_so_far + 1

    def assert_answers(self):
        self.assertEqual(self.call("app|name"), {"ok": "Mervo"})

    def test_a_reload_gives_back_what_the_page_hoarded(self):
        shell = self.start()
        pid = shell.process.pid
        baseline = resident_kib(pid)
        figures = [f"baseline {baseline} KiB"]
        held = []
        pages = 1
        for round_number in range(1, 4):
            outcomes = self.evaluate("hoard()", timeout=120)
            made = [outcome["ok"] for outcome in outcomes if "ok" in outcome]
            refused = [outcome["error"] for outcome in outcomes if "error" in outcome]
            # Three 20 MiB texts fit in the page's allowance; the rest are refused.
            self.assertEqual(len(made), 3, outcomes)
            for error in refused:
                self.assertTrue(error.startswith(LIMIT_TEXT), error)
            self.assert_answers()
            held.append(resident_kib(pid))
            # The items of the page before this one are gone with it.
            for rid, _ in previous if round_number > 1 else []:
                self.assertEqual(self.call("menu|text", {"rid": rid, "kind": "MenuItem"}),
                                 {"error": f"The resource id {rid} is invalid."})
            previous = made
            pages = self.reload(pages)
            self.assert_answers()
            figures.append(f"round {round_number}: {held[-1]} KiB held, {resident_kib(pid)} KiB after the reload")
        for rid, _ in previous:
            self.assertEqual(self.call("menu|text", {"rid": rid, "kind": "MenuItem"}),
                             {"error": f"The resource id {rid} is invalid."})
        print("shell resident memory: " + "; ".join(figures))
        # Hoarding that were never given back would add a round's growth
        # each time; what is given back keeps the third round near the first.
        self.assertLess(held[2] - baseline, 2 * (held[0] - baseline), figures)

    def test_a_page_holds_at_most_its_count_of_resources(self):
        self.start()
        image = {"rgba": [0, 0, 0, 255], "width": 1, "height": 1}
        first = self.evaluate("menuOf(4999)", timeout=120)
        self.assertIn("ok", first)
        self.assertIn("ok", self.evaluate("menuOf(4999)", timeout=120))
        refused = self.call("image|new", image)
        self.assertIn("error", refused)
        self.assertTrue(refused["error"].startswith(LIMIT_TEXT), refused)
        # Nothing changed: the first menu still holds all its items.
        self.assertEqual(len(self.call("menu|items", {"rid": first["ok"][0], "kind": "Menu"})["ok"]), 4999)
        self.assertEqual(self.call("resources|close", {"rid": first["ok"][0]}), {"ok": None})
        self.assertIn("ok", self.call("image|new", image))
        self.assertIn("error", self.call("image|new", image))
        # The next document starts with nothing held.
        self.reload(1)
        self.assertIn("ok", self.evaluate("menuOf(4999)", timeout=120))
        self.assertIn("ok", self.call("image|new", image))


if __name__ == "__main__":
    unittest.main()
