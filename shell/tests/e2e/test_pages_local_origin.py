"""The local origin mervo://localhost/ in the real engine: the embedded
placeholder page is served there, shows "Loading Mervo…" and at once
replaces its location with https://mervo.io/, leaving no history entry;
its responses name the main window's origin for cross-origin reads."""

import unittest

from mervo_e2e import START_URL, ShellTestCase

FORWARD_URL = "https://mervo.io/"
APP_PAGE = "<!doctype html><html><head><title>Mervo test</title></head><body><h1>Hosted page</h1></body></html>"
FORWARDED_PAGE = "<!doctype html><html><head><title>Mervo forwarded</title></head><body>forwarded</body></html>"


class LocalOriginTest(ShellTestCase):
    def start_on_app_page(self):
        self.server.route(START_URL, APP_PAGE)
        shell = self.start_shell()
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        return shell

    def navigate(self, script, load_number, expected_url):
        """Runs a navigating script in the current page and waits for the
        next page to announce itself; later scripts go to that page."""
        self.server.execute(script)
        self.assertEqual(self.server.wait_for_page_loads(load_number).url, expected_url)

    def load_placeholder(self, load_number, expected_url):
        """The shell loads the placeholder (pages cannot navigate to the
        shell's own pages) and the next page announces itself."""
        self.shell.load("mervo://localhost/")
        self.assertEqual(self.server.wait_for_page_loads(load_number).url, expected_url)

    def forwarded_requests(self):
        return [r for r in self.server.requests if r.url == FORWARD_URL]

    def test_placeholder_replaces_itself_with_the_forwarding_address(self):
        self.server.route(FORWARD_URL, FORWARDED_PAGE)
        self.start_on_app_page()
        self.assertEqual(self.evaluate("history.length"), 1)

        # The shell's load adds an entry after the hosted page's; any entry
        # left behind by the placeholder would show in history.length.
        self.load_placeholder(2, FORWARD_URL)
        self.assertEqual(self.evaluate("location.href"), FORWARD_URL)
        self.assertEqual(self.evaluate("history.length"), 2)
        self.assertEqual(len(self.forwarded_requests()), 1)

    def test_going_back_skips_the_placeholder(self):
        self.server.route(FORWARD_URL, FORWARDED_PAGE)
        self.start_on_app_page()

        self.load_placeholder(2, FORWARD_URL)
        # The hosted page and the forwarded page; the placeholder was replaced.
        self.assertEqual(self.evaluate("history.length"), 2)

        self.navigate("history.back()", 3, START_URL)
        # Back landed on the hosted page, not on the placeholder: the
        # forwarding address was not requested a second time.
        self.assertEqual(len(self.forwarded_requests()), 1)

    def darkest_in_text_strip(self, shell, path):
        """The darkest grey level (0 black, 1 white) in the screenshot at path,
        in a strip of the page's first text line right of the window-control
        buttons."""
        g = shell.geometry()
        crop = f"200x24+{g.x + 100}+{g.y + 4}"
        out = self.display.run("convert", path, "-crop", crop, "+repage", "-colorspace", "Gray",
                               "-format", "%[fx:minima]", "info:", check=True)
        return float(out.strip())

    def test_placeholder_is_shown_while_the_forwarded_page_loads(self):
        # The engine's accelerated compositing paints nothing on Xvfb's
        # screenshots; software painting shows the page as drawn.
        self.display.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        # A hosted page with no text, and a forwarded page held in flight
        # until the test has looked: text in the first line meanwhile is the
        # placeholder's.
        self.server.route(START_URL, "<!doctype html><html><head><title>Blank</title></head><body></body></html>")
        forward = self.server.hold(FORWARD_URL, FORWARDED_PAGE)
        shell = self.start_shell()
        self.server.wait_for_page_finished(1)
        shell.wait_viewable()
        self.server.wait_for_painted("document.body")
        self.assertGreater(self.darkest_in_text_strip(shell, self.screenshot("hosted")), 0.8,
                           "the blank page shows text")

        # The placeholder forwards while it is still loading; the shell holds
        # the forward until it has finished and drawn a frame, or the engine
        # would keep the blank page on screen for as long as the forward takes.
        shell.load("mervo://localhost/")
        self.server.wait_for_request(FORWARD_URL)
        self.wait_for_screen("placeholder", lambda path: self.darkest_in_text_strip(shell, path) < 0.4,
                             message="the placeholder's text to be painted")
        self.assertEqual(len(self.server.page_loads), 1, "the forwarded page arrived too early")
        forward.open()
        self.assertEqual(self.server.wait_for_page_loads(2).url, FORWARD_URL)

    def test_page_is_served_with_the_window_origin_for_cross_origin_reads(self):
        self.start_on_app_page()
        # The hosted page may read the local origin: its responses name the
        # main window's origin, https://app.mervo.io.
        page = self.evaluate("""
            (async () => {
              const reply = await fetch("mervo://localhost/");
              const text = await reply.text();
              const doc = new DOMParser().parseFromString(text, "text/html");
              return {
                status: reply.status,
                type: reply.headers.get("Content-Type"),
                csp: reply.headers.get("Content-Security-Policy"),
                lang: doc.documentElement.lang,
                title: doc.title,
                paragraph: doc.querySelector("p").textContent,
                scripts: Array.from(doc.scripts, (s) => s.textContent.trim()),
                elements: Array.from(doc.querySelectorAll("*"), (e) => e.localName),
                charset: doc.querySelector("meta").getAttribute("charset"),
              };
            })()
        """)
        self.assertEqual(page, {
            "status": 200,
            "type": "text/html",
            "csp": None,
            "lang": "en",
            "title": "Mervo",
            "paragraph": "Loading Mervo\u2026",
            "scripts": ['window.location.replace("https://mervo.io/");'],
            "elements": ["html", "head", "meta", "title", "body", "p", "script"],
            "charset": "utf-8",
        })

        # Every path falls back to the index page; the query, fragment and
        # trailing slash play no part.
        for path in ["", "index.html", "%69ndex.html", "settings/?tab=1#top", "%FF%FE"]:
            with self.subTest(path=path):
                same = self.evaluate(f"""
                    Promise.all([fetch("mervo://localhost/"), fetch("mervo://localhost/{path}")])
                      .then((replies) => Promise.all(replies.map((r) => r.text())))
                      .then(([a, b]) => a === b && a.includes("Loading Mervo"))
                """)
                self.assertTrue(same)

    def test_other_origins_cannot_read_the_local_origin(self):
        # The main window's origin is https://app.mervo.io however it
        # navigates; a page on another host is refused the read.
        foreign = "https://app.mervo.io.evil.test/"
        self.server.route(foreign, APP_PAGE)
        self.start_on_app_page()
        self.navigate(f'location.replace("{foreign}")', 2, foreign)
        outcome = self.evaluate("""
            fetch("mervo://localhost/").then((r) => "read " + r.status, (e) => "refused: " + e.name)
        """)
        self.assertEqual(outcome, "refused: TypeError")


if __name__ == "__main__":
    unittest.main()
