"""Hostile pages and frames against the shell's navigation: they cannot
reach the shell's own pages (mervo://localhost/), the offline page loads
again only the hosted app's own addresses, and a top page
outside the app is shown plainly, with its origin in a bar above it.

The test host prints "navigation-refused URL" for each navigation the shell
refuses and reports the origin bar ("origin-bar ORIGIN secure|not-secure",
"origin-bar-hidden", its buttons' places); lines written to its standard
input are the shell's own loads (shell.load)."""

import unittest
import urllib.parse

from mervo_e2e import START_URL, Response, ShellTestCase, wait_until

PHISH_URL = "https://evil.test/phish.html"
FRAME_URL = "https://evil.test/frame.html"
# The offline page, as a frame would forge it: its retry names the phish.
FORGED_OFFLINE = ("mervo://localhost/offline.html#reason=offline&retry="
                  + urllib.parse.quote(PHISH_URL, safe=""))
PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body><h1>%s</h1></body></html>"

# A frame of another origin: a click anywhere in it sends the top page to
# the forged offline page, then says so.
FRAME = """<!doctype html><html><body style="margin:0">
<button id="go" style="width:100%%;height:100vh">go</button>
<script>
  document.getElementById("go").addEventListener("click", () => {
    top.location = %r;
    fetch("/__report", { method: "POST", body: JSON.stringify("frame navigated") });
  });
  fetch("/__report", { method: "POST", body: JSON.stringify("frame ready") });
</script></body></html>""" % FORGED_OFFLINE
FRAMED_APP_PAGE = """<!doctype html><html><head><title>Mervo test</title></head>
<body style="margin:0"><iframe src="%s"
  style="position:absolute;left:100px;top:200px;width:400px;height:200px;border:0"></iframe></body></html>
""" % FRAME_URL

# Ways for the top page itself to send the window to the forged page.
PAGE_NAVIGATIONS = [
    ("script", "location.href = %r" % FORGED_OFFLINE),
    ("link", """(() => { const a = document.createElement("a"); a.href = %r;
                document.body.appendChild(a); a.click(); })()""" % FORGED_OFFLINE),
    ("form", """(() => { const f = document.createElement("form"); f.method = "GET";
                f.action = "mervo://localhost/offline.html"; document.body.appendChild(f); f.submit(); })()"""),
    ("window.open", "window.open(%r, '_self')" % FORGED_OFFLINE),
    ("frame", """(() => { const f = document.createElement("iframe"); f.src = %r;
                 document.body.appendChild(f); })()""" % FORGED_OFFLINE),
]


class NavigationTest(ShellTestCase):
    def lines(self, prefix):
        return [line for line in self.shell.stdout.splitlines() if line.startswith(prefix)]

    def wait_for_refusals(self, count):
        wait_until(lambda: len(self.lines("navigation-refused ")) >= count, 30,
                   message=f"{count} refused navigations")
        return self.lines("navigation-refused ")

    def start(self, page=PAGE % "Hosted", *args):
        self.server.route(START_URL, page)
        shell = self.start_shell("--report-finished-loads", *args)
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        return shell

    def assert_still_on_the_app_page(self):
        # The shell answers the page, which is still the first one.
        self.assertEqual(self.evaluate("location.href"), START_URL)
        self.assertEqual(len(self.server.page_loads), 1)
        self.assertEqual([r for r in self.server.requests if r.url == PHISH_URL], [])
        self.assertEqual([line for line in self.lines("finished ") if "mervo:" in line], [])

    def test_a_click_in_a_foreign_frame_cannot_put_the_offline_page_on_top(self):
        self.server.route(FRAME_URL, Response(FRAME, inject_helper=False))
        self.server.route(PHISH_URL, PAGE % "Phish")
        shell = self.start(FRAMED_APP_PAGE)
        self.assertEqual(self.server.wait_for_report(1), "frame ready")
        g = shell.geometry()
        self.display.click(g.x + 300, g.y + 300)
        self.assertEqual(self.server.wait_for_report(2), "frame navigated")
        self.assertEqual(self.wait_for_refusals(1), ["navigation-refused " + FORGED_OFFLINE])
        self.assert_still_on_the_app_page()

    def test_no_navigation_of_the_page_reaches_the_shells_own_pages(self):
        self.server.route(PHISH_URL, PAGE % "Phish")
        self.start()
        for number, (way, script) in enumerate(PAGE_NAVIGATIONS, start=1):
            with self.subTest(way=way):
                self.server.execute(script)
                refused = self.wait_for_refusals(number)[number - 1]
                self.assertTrue(refused.startswith("navigation-refused mervo://localhost/offline.html"), refused)
                self.assert_still_on_the_app_page()

    def test_a_redirect_does_not_reach_the_shells_own_pages(self):
        self.server.route("https://app.mervo.io/away", Response("", status=302, headers={"Location": FORGED_OFFLINE}))
        self.start()
        self.server.execute("location.href = '/away'")
        self.server.wait_for_request("https://app.mervo.io/away")
        self.assertEqual(self.wait_for_refusals(1), ["navigation-refused " + FORGED_OFFLINE])
        # The page that started the navigation takes no more scripts; the
        # shell still answers: its next load is the app's.
        self.shell.load(START_URL)
        self.assertEqual(self.server.wait_for_page_loads(2).url, START_URL)
        self.assertEqual([r for r in self.server.requests if r.url == PHISH_URL], [])
        self.assertEqual([line for line in self.lines("finished ") if "mervo:" in line], [])


class OwnPagesTest(ShellTestCase):
    def lines(self, prefix):
        return [line for line in self.shell.stdout.splitlines() if line.startswith(prefix)]

    def test_the_offline_page_retries_only_the_apps_own_addresses(self):
        again = START_URL + "again"
        self.server.route(START_URL, PAGE % "Hosted")
        self.server.route(again, PAGE % "Again")
        self.server.route(PHISH_URL, PAGE % "Phish")
        shell = self.start_shell("--report-finished-loads")
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        # The page's own retry (after its first delay) with a forged address.
        shell.load(FORGED_OFFLINE)
        wait_until(lambda: self.lines("navigation-refused "), 30, message="the retry refused")
        self.assertEqual(self.lines("navigation-refused "), ["navigation-refused " + PHISH_URL])
        self.assertIn("finished " + FORGED_OFFLINE, self.lines("finished "))
        self.assertEqual([r for r in self.server.requests if r.url == PHISH_URL], [])
        # The same page with the app's own address retries it.
        shell.load("mervo://localhost/offline.html#reason=offline&retry=" + urllib.parse.quote(again, safe=""))
        self.assertEqual(self.server.wait_for_page_loads(2).url, again)
        self.assertEqual(len(self.lines("navigation-refused ")), 1)


class OriginBarTest(ShellTestCase):
    def lines(self, prefix):
        return [line for line in self.shell.stdout.splitlines() if line.startswith(prefix)]

    def bar_reports(self):
        return [line for line in self.shell.stdout.splitlines()
                if line.startswith("origin-bar ") or line == "origin-bar-hidden"]

    def wait_for_bar(self, count):
        wait_until(lambda: len(self.bar_reports()) >= count, 30, message=f"origin bar report #{count}")
        return self.bar_reports()[count - 1]

    def buttons(self):
        """The centre of each button of the bar shown last."""
        places = {}
        for line in self.shell.stdout.splitlines():
            if line.startswith("origin-bar-button "):
                _, x, y, width, height, label = line.split(" ", 5)
                places[label] = (int(x) + int(width) // 2, int(y) + int(height) // 2)
        return places

    def start(self):
        self.server.route(START_URL, PAGE % "Hosted")
        shell = self.start_shell("--record-launches", self.record_launches())
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        return shell

    def test_the_bar_names_a_foreign_top_page_and_goes_with_it(self):
        pages = [
            ("https://evil.test/phish.html", "origin-bar https://evil.test secure"),
            ("https://www.app.mervo.io/", "origin-bar-hidden"),
            ("http://evil.test/plain.html", "origin-bar http://evil.test not-secure"),
            ("https://a.b.app.mervo.io/deep", "origin-bar-hidden"),
            ("https://app.mervo.io.evil.test/", "origin-bar https://app.mervo.io.evil.test secure"),
        ]
        for url, _ in pages:
            self.server.route(url, PAGE % url)
        self.start()
        for number, (url, report) in enumerate(pages, start=1):
            with self.subTest(url=url):
                self.server.execute(f"location.href = {url!r}")
                self.assertEqual(self.server.wait_for_page_loads(number + 1).url, url)
                self.assertEqual(self.wait_for_bar(number), report)
        # Back to the app: the start address, and the bar goes.
        self.display.click(*self.buttons()["Back to Mervo"])
        self.assertEqual(self.server.wait_for_page_loads(len(pages) + 2).url, START_URL)
        self.assertEqual(self.wait_for_bar(len(pages) + 1), "origin-bar-hidden")
        self.assertEqual(self.launches(), [])

    def test_open_in_browser_hands_the_page_to_the_launcher(self):
        self.server.route(PHISH_URL, PAGE % "Phish")
        self.start()
        self.server.execute(f"location.href = {PHISH_URL!r}")
        self.server.wait_for_page_loads(2)
        self.assertEqual(self.wait_for_bar(1), "origin-bar https://evil.test secure")
        self.display.click(*self.buttons()["Open in Browser"])
        wait_until(self.launches, 30, message="the launch")
        self.assertEqual(self.launches(), [{"target": PHISH_URL, "with": None}])
        # The window stays where it was.
        self.assertEqual(self.evaluate("location.href"), PHISH_URL)


if __name__ == "__main__":
    unittest.main()
