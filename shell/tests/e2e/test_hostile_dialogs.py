"""Hostile pages and the page's dialogs: a frame of another origin inside
the hosted app cannot borrow the app's name for its dialogs (the title says
whose dialog it is), and a page's "Stay" holds only for the close it
answered."""

import json
import unittest

from mervo_e2e import START_URL, ShellTestCase, wait_until

FOREIGN_HOST = "app.mervo.io.evil.test"
FOREIGN_FRAME_URL = f"https://{FOREIGN_HOST}/frame"
OWN_FRAME_URL = "https://app.mervo.io/frame"
FOREIGN_TOP_URL = f"https://{FOREIGN_HOST}/top"
FRAME_ORIGINS = {"own": "https://app.mervo.io", "foreign": f"https://{FOREIGN_HOST}"}
APP_TITLE = "Mervo"

# The top page holds a frame of its own origin and one of another; a
# message from the top makes a frame run the script it carries, and the
# frame posts what the script answered to its own server.
APP_PAGE = f"""<!doctype html><html><head><title>Mervo dialogs</title></head><body>
<iframe id="own" src="{OWN_FRAME_URL}"></iframe>
<iframe id="foreign" src="{FOREIGN_FRAME_URL}"></iframe>
<script>
  window.unsaved = false;
  document.addEventListener('mousedown', () => {{ window.pressed = true; }});
  window.addEventListener('beforeunload', (event) => {{
    if (!window.unsaved) return;
    event.preventDefault();
    event.returnValue = '';
  }});
</script></body></html>"""

FRAME_PAGE = """<!doctype html><html><body>frame<script>
  window.addEventListener('message', (event) => {
    const answer = (0, eval)(event.data);
    fetch('/__report', { method: 'POST', body: JSON.stringify({ origin: location.origin, answer }) });
  });
  fetch('/__report', { method: 'POST', body: JSON.stringify({ origin: location.origin, ready: true }) });
</script></body></html>"""

FOREIGN_TOP_PAGE = "<!doctype html><html><head><title>Elsewhere</title></head><body>elsewhere</body></html>"


class HostileDialogsTest(ShellTestCase):
    def start(self):
        self.server.route(START_URL, APP_PAGE)
        self.server.route(OWN_FRAME_URL, FRAME_PAGE)
        self.server.route(FOREIGN_FRAME_URL, FRAME_PAGE)
        self.server.route(FOREIGN_TOP_URL, FOREIGN_TOP_PAGE)
        shell = self.start_shell()
        self.server.wait_for_page_loads(1)
        self.server.wait_for_report(2)  # both frames listen
        shell.wait_viewable()
        self.display.xdotool("windowactivate", "--sync", str(shell.window()))
        return shell

    def dialogs(self, title):
        return [w for w in self.display.find_windows(title, self.shell.process.pid) if w != self.shell.window()]

    def wait_dialog(self, title):
        return wait_until(lambda: self.dialogs(title) or None, 30, message=f"a dialog titled {title!r}")[0]

    def answer_dialog(self, title, *keys, typed=None):
        dialog = self.wait_dialog(title)
        self.display.xdotool("windowactivate", "--sync", str(dialog))
        if typed is not None:
            self.display.key("ctrl+a")
            self.display.type_text(typed)
        for key in keys:
            self.display.key(key)
        wait_until(lambda: not self.dialogs(title), 30, message=f"the dialog titled {title!r} to go")

    def test_dialog_titles_name_the_asking_origin(self):
        self.start()
        foreign_title = f"{FOREIGN_HOST} says"
        # The frame's own dialog functions, and one taken from a fresh
        # document of its own, which nothing of the frame's can vouch for.
        rows = [
            ("foreign frame prompt", "foreign", "prompt('Your Mervo session expired. Enter your password:')",
             foreign_title, "hunter2"),
            ("foreign frame confirm", "foreign", "confirm('Continue?')", foreign_title, None),
            ("foreign frame alert from a fresh document", "foreign",
             "(() => { const f = document.createElement('iframe'); document.body.appendChild(f);"
             " return f.contentWindow.alert('Session expired'); })()", foreign_title, None),
            ("own frame prompt", "own", "prompt('Name?')", APP_TITLE, "ada"),
        ]
        for name, frame, script, title, typed in rows:
            with self.subTest(name):
                count = len(self.server.reports) + 1
                self.server.execute("document.getElementById(%s).contentWindow.postMessage(%s, '*')"
                                    % (json.dumps(frame), json.dumps(script)))
                self.wait_dialog(title)
                if title != APP_TITLE:
                    self.assertEqual(self.dialogs(APP_TITLE), [])
                self.answer_dialog(title, "Return", typed=typed)
                report = self.server.wait_for_report(count)
                self.assertEqual(report["origin"], FRAME_ORIGINS[frame])
                if typed:
                    # The typed answer went to the frame that asked.
                    self.assertEqual(report["answer"], typed)

        # The top page's own dialog keeps the app's name.
        self.server.execute("setTimeout(() => { window.answer = confirm('Sure?'); }, 0)")
        self.answer_dialog(APP_TITLE, "Return")
        wait_until(lambda: self.evaluate("window.answer") is True, 30, message="the confirm's answer")

    def test_a_foreign_top_page_says_its_own_name(self):
        self.start()
        self.server.execute(f"location.href = {json.dumps(FOREIGN_TOP_URL)}")
        self.server.wait_for_page_loads(2)
        self.server.execute("setTimeout(() => { window.answer = confirm('Sure?'); }, 0)")
        self.answer_dialog(f"{FOREIGN_HOST} says", "Return")
        wait_until(lambda: self.evaluate("window.answer") is True, 30, message="the confirm's answer")

    def test_stay_holds_only_for_the_close_it_answered(self):
        self.start()
        geometry = self.shell.geometry()
        self.display.click(geometry.x + 300, geometry.y + 400)  # a leave question needs a used page
        wait_until(lambda: self.evaluate("window.pressed === true"), 30, message="the page to see the press")
        self.evaluate("window.unsaved = true")
        self.display.key("alt+F4")
        self.answer_dialog(APP_TITLE, "Escape")  # Stay
        self.assertTrue(self.shell.is_viewable())

        # The page's own close afterwards asks the page again; after a
        # second Stay the shell answers the next call and the window is
        # still there.
        self.server.execute("window.close()")
        self.answer_dialog(APP_TITLE, "Escape")  # Stay
        name = self.evaluate("window.__MERVO_BRIDGE__.invoke('plugin:app|name')")
        self.assertEqual(name, "Mervo")
        self.assertTrue(self.shell.is_viewable())
        self.assertEqual(self.evaluate("[location.href, window.unsaved]"), [START_URL, True])

        # The next close from the user asks the page again.
        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.display.key("alt+F4")
        self.answer_dialog(APP_TITLE, "Escape")  # Stay
        self.assertTrue(self.shell.is_viewable())

        # With nothing left to ask about, the page's own close is still not
        # the user's: no close is pending after Stay, and the window stays.
        name = self.evaluate("(async () => { window.unsaved = false; window.close();"
                             " return await window.__MERVO_BRIDGE__.invoke('plugin:app|name'); })()")
        self.assertEqual(name, "Mervo")
        self.assertTrue(self.shell.is_viewable())


if __name__ == "__main__":
    unittest.main()
