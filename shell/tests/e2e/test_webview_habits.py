"""What a desktop user expects of the web view, with real input in the
real engine: history keys and mouse buttons, zoom from the keyboard, new
windows handed to the launcher (recorded by the test host), the page's
dialogs titled with the application's name, and a close that asks a page
with unsaved work first."""

import json

from mervo_e2e import START_URL, ShellTestCase, wait_until

# A foreign host the test certificate covers.
FOREIGN_URL = "https://app.mervo.io.evil.test/elsewhere"

APP_PAGE = """<!doctype html><html><head><title>Mervo habits</title><style>
body { margin: 0; padding: 200px 40px; }
a { display: block; width: 320px; height: 28px; background: #ddd; }
</style></head><body>
<a id="foreign" href="%s">a foreign site</a>
<a id="open-file" onclick="window.refused = window.open('file:///etc/passwd'); return false">file</a>
<a id="open-web" onclick="window.opened = window.open('https://example.com/'); return false">web</a>
<script>
  window.unsaved = false;
  document.addEventListener('mousedown', () => { window.pressed = true; });
  window.addEventListener('beforeunload', (event) => {
    if (!window.unsaved) return;
    event.preventDefault();
    event.returnValue = '';
  });
</script></body></html>""" % FOREIGN_URL

FOREIGN_PAGE = "<!doctype html><html><head><title>Elsewhere</title></head><body>elsewhere</body></html>"


class WebViewHabitsTest(ShellTestCase):
    def start(self):
        self.server.route(START_URL, APP_PAGE)
        self.server.route(FOREIGN_URL, FOREIGN_PAGE)
        shell = self.start_shell("--record-launches", self.record_launches())
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        self.display.xdotool("windowactivate", "--sync", str(shell.window()))
        return shell

    def click_at(self, x, y, button=1):
        g = self.shell.geometry()
        self.display.click(g.x + x, g.y + y, button)

    def click_element(self, element_id):
        x, y = self.evaluate(
            "(() => { const r = document.getElementById(%s).getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(element_id))
        self.click_at(int(x), int(y))

    def wait_location(self, url):
        """Waits until a page at url answers: a page back from the history
        may be the same page as before (no new load), so each page that
        loaded url is asked in turn, briefly."""
        def shown():
            for load in reversed(self.server.page_loads):
                if load.url != url:
                    continue
                try:
                    return self.server.evaluate("location.href", 2, page=load.page_id) == url
                except Exception:  # a page in the history answers nothing
                    continue
            return False
        wait_until(shown, 30, message=f"the page at {url}")


    def dialogs(self):
        """The shell's windows titled "Mervo" other than the main window."""
        return [w for w in self.display.find_windows("Mervo", self.shell.process.pid) if w != self.shell.window()]

    def wait_dialog(self):
        return wait_until(lambda: self.dialogs() or None, 15, message="a dialog titled Mervo")[0]

    def test_history_keys_and_mouse_buttons(self):
        self.start()
        self.click_element("foreign")
        self.wait_location(FOREIGN_URL)
        self.click_at(300, 300)  # the key goes to the web view
        self.display.key("alt+Left")
        self.wait_location(START_URL)
        self.display.key("alt+Right")
        self.wait_location(FOREIGN_URL)
        self.click_at(300, 300, button=8)
        self.wait_location(START_URL)
        self.click_at(300, 300, button=9)
        self.wait_location(FOREIGN_URL)

    def test_zoom_keys_step_and_reset(self):
        self.start()
        self.click_at(300, 400)
        width = self.evaluate("innerWidth")
        self.display.key("ctrl+plus")
        wait_until(lambda: self.evaluate("innerWidth") < width, 15, message="the page to zoom in")
        self.assertAlmostEqual(self.evaluate("innerWidth"), width / 1.1, delta=2)
        self.display.key("ctrl+0")
        wait_until(lambda: self.evaluate("innerWidth") == width, 15, message="the zoom to reset")
        self.display.key("ctrl+minus")
        wait_until(lambda: self.evaluate("innerWidth") > width, 15, message="the page to zoom out")
        self.assertAlmostEqual(self.evaluate("innerWidth"), width / 0.9, delta=2)
        self.display.key("ctrl+0")
        wait_until(lambda: self.evaluate("innerWidth") == width, 15, message="the zoom to reset")
        # Control with the wheel: one step per notch.
        g = self.shell.geometry()
        self.display.move_pointer(g.x + 300, g.y + 400)
        self.display.xdotool("keydown", "ctrl")
        self.display.click(g.x + 300, g.y + 400, button=4)
        self.display.xdotool("keyup", "ctrl")
        wait_until(lambda: self.evaluate("innerWidth") < width, 15, message="the wheel to zoom in")
        self.assertAlmostEqual(self.evaluate("innerWidth"), width / 1.1, delta=2)

    def test_new_windows_go_to_the_launcher_for_web_addresses_only(self):
        self.start()
        self.click_element("open-file")
        wait_until(lambda: self.evaluate("'refused' in window"), 15, message="the first request")
        self.click_element("open-web")
        wait_until(lambda: self.launches(), 15, message="a launch")
        self.assertEqual(self.launches(), [{"target": "https://example.com/", "with": None}])
        self.assertEqual(self.evaluate("[window.refused, window.opened, location.href]"), [None, None, START_URL])

    def test_page_dialogs_are_titled_with_the_application_name(self):
        self.start()
        self.server.execute("setTimeout(() => { window.answer = confirm('Sure?'); }, 0)")
        dialog = self.wait_dialog()
        self.display.xdotool("windowactivate", "--sync", str(dialog))
        self.display.key("Return")
        wait_until(lambda: self.evaluate("window.answer") is True, 15, message="the confirm's answer")
        wait_until(lambda: not self.dialogs(), 15, message="the dialog to go")

    def test_close_asks_a_page_with_unsaved_work(self):
        self.start()
        self.click_at(300, 400)  # beforeunload asks only after the user has used the page
        wait_until(lambda: self.evaluate("window.pressed === true"), 15, message="the page to see the press")
        self.evaluate("window.unsaved = true")
        self.display.key("alt+F4")
        dialog = self.wait_dialog()
        self.display.xdotool("windowactivate", "--sync", str(dialog))
        self.display.key("Escape")  # Stay
        wait_until(lambda: not self.dialogs(), 15, message="the question to go")
        self.assertTrue(self.shell.is_viewable())
        self.assertEqual(self.evaluate("[location.href, window.unsaved]"), [START_URL, True])

        self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        self.display.key("alt+F4")
        dialog = self.wait_dialog()
        self.display.xdotool("windowactivate", "--sync", str(dialog))
        self.display.key("alt+l")  # Leave
        self.assertEqual(self.shell.wait(20), 0)

    def test_close_without_unsaved_work_does_not_ask(self):
        self.start()
        self.click_at(300, 400)
        self.display.key("alt+F4")
        self.assertEqual(self.shell.wait(20), 0)


if __name__ == "__main__":
    import unittest
    unittest.main()
