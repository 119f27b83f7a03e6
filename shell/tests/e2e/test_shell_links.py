"""Outside links and the shell plugin's open command in the real engine:
real clicks on links of a hosted page, and calls of plugin:shell|open. The
test host records what it would hand to the system's launcher
(--record-launches) instead of opening a browser."""

import json
import unittest

from mervo_e2e import START_URL, Response, ShellTestCase, wait_until

# Links sit below the top band where the drag script starts window drags.
# A window-level listener (it runs after the shell's listener on the body)
# records whether the click's default action was cancelled, then cancels it
# itself so that no click leaves the page.
LINKS_PAGE = """<!doctype html><html><head><title>Mervo links</title><style>
body { margin: 0; padding: 200px 40px; }
a, span { display: block; width: 320px; height: 28px; margin: 6px 0; background: #ddd; }
a#outer { height: auto; padding: 4px; }
</style></head><body>
<a id="blank" href="https://example.test/blank?q=1" target="_blank">blank</a>
<a href="mailto:someone@example.test" target="_blank"><span id="inside">inside a link</span></a>
<a id="relative" href="/docs" target="_blank">relative address</a>
<a id="none" href="https://example.test/none">no target</a>
<a id="capitals" href="https://example.test/capitals" target="_BLANK">target in capitals</a>
<a id="custom" href="mervo-custom:x" target="_blank">custom scheme</a>
<div id="nest"></div>
<a id="stopper" href="https://example.test/stopper" target="_blank">stops propagation</a>
<a id="sentinel" href="https://example.test/sentinel" target="_blank">sentinel</a>
<script>
  window.clicks = [];
  // An a inside an a cannot come from markup; made here.
  const outer = document.createElement('a');
  outer.id = 'outer';
  outer.href = 'https://example.test/outer';
  outer.target = '_blank';
  const inner = document.createElement('a');
  inner.href = 'https://example.test/inner';
  const label = document.createElement('span');
  label.id = 'nested';
  label.textContent = 'inside a plain link inside a blank link';
  inner.appendChild(label);
  outer.appendChild(inner);
  document.getElementById('nest').appendChild(outer);
  document.getElementById('stopper').addEventListener('click', (event) => {
    event.stopPropagation();
    event.preventDefault();
    clicks.push({ id: 'stopper', prevented: null });
  });
  window.addEventListener('click', (event) => {
    clicks.push({ id: event.target.id, prevented: event.defaultPrevented });
    event.preventDefault();
  });
</script></body></html>"""

REFUSAL = ("Scoped command argument at position 0 was found, but failed regex validation "
           "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+")

# Calls plugin:shell|open and reports {ok: value} or {error: value}.
OPEN = """
window.__MERVO_BRIDGE__.invoke('plugin:shell|open', %s)
  .then((value) => ({ ok: value }), (error) => ({ error }))
"""


def launched(target, program=None):
    return {"target": target, "with": program}


class ShellLinksTest(ShellTestCase):
    def start(self, page):
        self.server.route(START_URL, page)
        shell = self.start_shell("--record-launches", self.record_launches())
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        return shell


    def wait_for_launches(self, count):
        wait_until(lambda: len(self.launches()) >= count, 15, message=f"{count} launches")
        return self.launches()

    def click(self, element_id):
        """A real pointer click on the middle of the element; answers what
        the page saw of it."""
        x, y = self.evaluate(
            "(() => { const r = document.getElementById(%s).getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(element_id))
        seen = self.evaluate("clicks.length")
        g = self.shell.geometry()
        self.display.click(g.x + int(x), g.y + int(y))
        wait_until(lambda: self.evaluate("clicks.length") > seen, 15, message=f"the click on #{element_id}")
        return self.evaluate("clicks[clicks.length - 1]")

    def test_blank_links_go_to_the_launcher_and_the_page_stays(self):
        self.start(LINKS_PAGE)
        expected = []
        for element_id, target in [("blank", "https://example.test/blank?q=1"),
                                   ("inside", "mailto:someone@example.test"),
                                   ("relative", "https://app.mervo.io/docs")]:
            self.assertEqual(self.click(element_id), {"id": element_id, "prevented": True})
            expected.append(launched(target))
            self.assertEqual(self.wait_for_launches(len(expected)), expected)

        # Left to the page: no target, "_BLANK", a scheme outside the four,
        # a plain link inside a blank one, a link whose click stops short of
        # the body.
        for element_id in ["none", "capitals", "custom", "nested"]:
            self.assertEqual(self.click(element_id), {"id": element_id, "prevented": False})
        self.assertEqual(self.click("stopper"), {"id": "stopper", "prevented": None})

        self.click("sentinel")
        expected.append(launched("https://example.test/sentinel"))
        self.assertEqual(self.wait_for_launches(len(expected)), expected)
        self.assertEqual(self.evaluate("location.href"), START_URL)
        self.assertEqual(len(self.server.page_loads), 1)
        # The script keeps its names to itself.
        self.assertEqual(self.evaluate("['prefixes', 'onClick', 'install'].filter((name) => name in window)"), [])

    def test_listener_arrives_when_the_body_comes_after_the_script(self):
        page = ("<!doctype html><html><head><title>Mervo links</title>"
                "<script src='/slow.js'></script></head>"
                "<body style='margin:0;padding:300px 40px'>"
                "<a id='late' href='https://example.test/late' target='_blank'"
                " style='display:block;width:300px;height:40px'>late</a>"
                "<script>window.clicks = []; window.addEventListener('click', (e) => {"
                " clicks.push({ id: e.target.id, prevented: e.defaultPrevented }); e.preventDefault(); });"
                "</script></body></html>")
        self.server.route("https://app.mervo.io/slow.js",
                          Response("window.bodyAtSlowScript = document.body !== null;",
                                   content_type="text/javascript", delay=1))
        self.start(page)
        self.assertIs(self.evaluate("bodyAtSlowScript"), False)
        self.assertEqual(self.click("late"), {"id": "late", "prevented": True})
        self.assertEqual(self.wait_for_launches(1), [launched("https://example.test/late")])

    def test_open_command_checks_the_target_and_the_program(self):
        self.start("<!doctype html><html><head><title>Mervo links</title></head><body></body></html>")
        outcomes = [
            ({"path": "file:///etc/hosts"}, {"error": REFUSAL}),
            ({"path": "-a https://example.test/"}, {"error": REFUSAL}),
            ({"path": "https://example.test/x", "with": "opera"},
             {"error": "invalid args `with` for command `open`: unknown program opera"}),
            ({"path": "https://example.test/x", "with": "SAFARI"}, {"ok": None}),
        ]
        for payload, outcome in outcomes:
            self.assertEqual(self.evaluate(OPEN % json.dumps(payload)), outcome, payload)
        self.assertEqual(self.launches(), [launched("https://example.test/x", "Safari")])


if __name__ == "__main__":
    unittest.main()
