"""Downloads started by hostile pages, in the real engine: a frame of
another origin saves nothing without a user's click in it; the app's page
gets one download on its own and asks the user before any further one,
keeping the answer for the run; files go to ~/Downloads, created for the
user alone, when no download folder is set; names of 240-255 bytes save."""

import os
import stat

from mervo_e2e import EVENT_TIMEOUT, START_URL, Response, ShellTestCase, wait_until

EVIL = "https://app.mervo.io.evil.test/"
PROMPT_TITLE = "Downloads from https://app.mervo.io"

# The app's page: fetchFile starts a download from script, with no user
# action; the links are for real clicks.
PAGE = """<!doctype html><html><head><title>Mervo downloads</title><style>
body { margin: 0; padding: 40px; }
a { display: block; width: 320px; height: 28px; margin: 6px 0; background: #ddd; }
iframe { display: block; width: 400px; height: 120px; border: 0; }
</style><script>
window.fetchFile = (name, query = '') => {
  const a = document.createElement('a');
  a.href = '/files/' + name + query;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  return true;
};
</script></head><body>
<a id="clicked" href="/files/clicked.txt">clicked</a>
<a id="long-240" href="/files/long-240">240</a>
<a id="long-250" href="/files/long-250">250</a>
<a id="long-255" href="/files/long-255">255</a>
</body></html>"""

# What a frame of another origin tries on its own as soon as it loads.
FRAME_ATTACKS = {
    "navigate": "location = '/files/evil-navigate.bin';",
    "anchor": """const a = document.createElement('a'); a.href = '/files/evil-anchor.bin';
                 a.download = 'evil-anchor.bin'; document.body.appendChild(a); a.click();""",
    "blob": """const a = document.createElement('a');
               a.href = URL.createObjectURL(new Blob(['evil'], { type: 'application/octet-stream' }));
               a.download = 'evil-blob.bin'; document.body.appendChild(a); a.click();""",
    "data": """const a = document.createElement('a'); a.href = 'data:application/octet-stream,evil';
               a.download = 'evil-data.bin'; document.body.appendChild(a); a.click();""",
}

# A frame of another origin whose whole area is one link.
CLICK_FRAME = """<!doctype html><html><body style="margin: 0">
<a href="/files/evil-clicked.bin" style="display: block; width: 400px; height: 120px; background: #fcc">get</a>
</body></html>"""


def attachment(body, name):
    return Response(body, content_type="application/octet-stream",
                    headers={"Content-Disposition": f'attachment; filename="{name}"'})


def frame_page(script):
    return Response(f"<!doctype html><html><body><script>{script}</script></body></html>", inject_helper=False)


class HostileDownloadsTest(ShellTestCase):
    def start(self, home=None):
        self.server.route(START_URL, PAGE)
        for name in ("one.txt", "two.txt", "three.txt", "clicked.txt"):
            self.server.route(START_URL + "files/" + name, attachment(name.encode(), name))
        for length in (240, 250, 255):
            self.server.route(START_URL + f"files/long-{length}",
                              attachment(str(length).encode(), "a" * (length - 4) + ".txt"))
        shell = self.start_shell(home=home)
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        # Read before any click: a navigation that became a download ends the
        # harness's script channel.
        self.centres = self.evaluate(
            "Object.fromEntries([...document.links].map((a) => { const r = a.getBoundingClientRect();"
            " return [a.id, [r.left + r.width / 2, r.top + r.height / 2]]; }))")
        return shell

    def folder(self):
        return os.path.join(self.shell.home, "Downloads")

    def files(self):
        if not os.path.isdir(self.folder()):
            return []
        return sorted(os.listdir(self.folder()))

    def wait_for_log(self, text, count=1):
        wait_until(lambda: self.shell.stderr.count(text) >= count, 15, message=f"{count} x {text!r} in the log")

    def click_at(self, x, y):
        g = self.shell.geometry()
        self.display.click(g.x + int(x), g.y + int(y))

    def click_link(self, element_id):
        self.click_at(*self.centres[element_id])

    def prompts(self):
        return self.display.find_windows(PROMPT_TITLE, self.shell.process.pid)

    def answer_prompt(self, key):
        prompt = wait_until(lambda: self.prompts() or None, 15, message="the download question")[0]
        self.display.xdotool("windowactivate", "--sync", str(prompt))
        self.display.key(key)
        wait_until(lambda: not self.prompts(), 15, message="the question to go")

    def saved_anywhere(self, prefix):
        """Files under the home folder whose names start with prefix."""
        return sorted(name for _, _, names in os.walk(self.shell.home) for name in names if name.startswith(prefix))

    def test_a_frame_of_another_origin_saves_nothing_on_its_own(self):
        for attack, script in FRAME_ATTACKS.items():
            self.server.route(EVIL + attack, frame_page(script))
            self.server.route(EVIL + f"files/evil-{attack}.bin", attachment(b"evil", f"evil-{attack}.bin"))
        self.start()
        self.evaluate("for (const attack of %s) { const frame = document.createElement('iframe');"
                      " frame.src = '%s' + attack; document.body.appendChild(frame); } true"
                      % (list(FRAME_ATTACKS), EVIL))

        self.wait_for_log("without a user action", len(FRAME_ATTACKS))
        stderr = self.shell.stderr
        self.assertEqual(stderr.count("from https://app.mervo.io.evil.test without a user action"), 3)
        self.assertEqual(stderr.count('download refused: "evil-data.bin" from an unknown page without a user action'),
                         1)
        self.assertNotIn("download saved: ", stderr)
        self.assertEqual(self.saved_anywhere("evil"), [])
        # The app's own page is still there and answers.
        self.assertEqual(self.evaluate("[location.href, document.title]"), [START_URL, "Mervo downloads"])

    def test_a_click_inside_a_frame_of_another_origin_saves(self):
        self.server.route(EVIL + "click", Response(CLICK_FRAME, inject_helper=False))
        self.server.route(EVIL + "files/evil-clicked.bin", attachment(b"asked for", "evil-clicked.bin"))
        self.start()
        x, y = self.evaluate("new Promise((resolve) => { const frame = document.createElement('iframe');"
                             " frame.onload = () => { const r = frame.getBoundingClientRect();"
                             " resolve([r.left + 200, r.top + 60]); };"
                             " frame.src = '%sclick'; document.body.appendChild(frame); })" % EVIL)
        self.click_at(x, y)
        self.wait_for_log("download saved: ")
        self.assertEqual(self.files(), ["evil-clicked.bin"])
        with open(os.path.join(self.folder(), "evil-clicked.bin"), "rb") as f:
            self.assertEqual(f.read(), b"asked for")

    def test_a_second_download_on_its_own_waits_until_the_user_allows_it(self):
        self.start()
        self.evaluate("fetchFile('one.txt')")
        self.wait_for_log("download saved: ")
        self.evaluate("fetchFile('two.txt')")
        wait_until(lambda: self.prompts() or None, 15, message="the download question")
        self.assertEqual(self.files(), ["one.txt"])

        self.answer_prompt("alt+a")
        self.wait_for_log("download saved: ", 2)
        self.assertEqual(self.files(), ["one.txt", "two.txt"])
        # Remembered: the next one goes ahead without asking.
        self.evaluate("fetchFile('three.txt')")
        self.wait_for_log("download saved: ", 3)
        self.assertEqual(self.files(), ["one.txt", "three.txt", "two.txt"])
        self.assertEqual(self.prompts(), [])
        self.assertEqual(self.shell.stderr.count("download waits: "), 1)

    def test_a_second_download_on_its_own_is_dropped_when_the_user_blocks_it(self):
        self.start()
        self.evaluate("fetchFile('one.txt')")
        self.wait_for_log("download saved: ")
        self.evaluate("fetchFile('two.txt')")
        self.answer_prompt("alt+b")
        self.wait_for_log('download refused: "two.txt"')
        # Remembered: the next one is refused without asking.
        self.evaluate("fetchFile('three.txt')")
        self.wait_for_log('download refused: "three.txt"')
        self.assertEqual(self.files(), ["one.txt"])
        self.assertEqual(self.prompts(), [])
        self.assertEqual(self.shell.stderr.count("download waits: "), 1)
        # What the user clicks still saves.
        self.click_link("clicked")
        self.wait_for_log("download saved: ", 2)
        self.assertEqual(self.files(), ["clicked.txt", "one.txt"])
        self.assertEqual(self.shell.stderr.count("download saved: "), 2)

    def test_the_context_menu_downloads_what_the_user_chose(self):
        self.start()
        x, y = self.centres["clicked"]
        g = self.shell.geometry()
        window = self.shell.window()
        mark = self.display.mark()
        self.display.click(g.x + int(x), g.y + int(y), button=3)
        self.display.events.wait_for(lambda e: e.kind == "map" and e.window != window, EVENT_TIMEOUT, mark,
                                     "the context menu")
        # The link's menu, the browser's items gone: "Download Linked File" comes first.
        self.display.key("Down")
        self.display.key("Return")
        self.wait_for_log("download saved: ")
        self.assertEqual(self.files(), ["clicked.txt"])

    def test_downloads_waiting_for_the_answer_are_bounded(self):
        self.start()
        self.evaluate("fetchFile('one.txt')")
        self.wait_for_log("download saved: ")
        # One at a time: a frame's download navigation replaces its pending one.
        for n in range(6):
            self.evaluate(f"fetchFile('two.txt', '?{n}')")
            self.server.wait_for_request(lambda request: request.path == "/files/two.txt", count=n + 1)
        self.wait_for_log("(too many downloads from https://app.mervo.io wait for the user's answer)", 2)
        self.assertEqual(self.files(), ["one.txt"])

        self.answer_prompt("alt+a")
        self.wait_for_log("download saved: ", 5)
        self.assertEqual(self.files(), ["one.txt", "two (1).txt", "two (2).txt", "two (3).txt", "two.txt"])
        self.assertEqual(self.shell.stderr.count("download refused: "), 2)
        self.assertEqual(self.shell.stderr.count("download waits: "), 1)
        # The page is still served and answers.
        self.assertEqual(self.evaluate("document.title"), "Mervo downloads")

    def test_without_a_download_folder_files_go_to_a_new_private_downloads_folder(self):
        self.start()
        self.assertFalse(os.path.exists(self.folder()))
        self.evaluate("fetchFile('one.txt')")
        self.wait_for_log("download saved: " + os.path.join(self.folder(), "one.txt"))
        self.assertEqual(stat.S_IMODE(os.stat(self.folder()).st_mode), 0o700)
        self.assertEqual(self.files(), ["one.txt"])
        self.assertEqual(self.saved_anywhere("one.txt"), ["one.txt"])

    def test_a_download_folder_set_by_the_user_is_used(self):
        home = self.make_home()
        os.makedirs(os.path.join(home, "config"))
        os.makedirs(os.path.join(home, "Incoming"), mode=0o755)
        with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Incoming"\n')
        self.start(home=home)
        self.evaluate("fetchFile('one.txt')")
        self.wait_for_log("download saved: " + os.path.join(home, "Incoming", "one.txt"))
        self.assertFalse(os.path.exists(self.folder()))
        self.assertEqual(self.saved_anywhere("one.txt"), ["one.txt"])

    def test_names_of_240_to_255_bytes_save_shortened_with_their_extension(self):
        self.start()
        for count, link in enumerate(("long-240", "long-250", "long-255"), start=1):
            self.click_link(link)
            self.wait_for_log("download saved: ", count)
        self.assertNotIn("download failed", self.shell.stderr)
        # 239 bytes: room for ".part" and the engine's ".wkdownload" within 255.
        expected = {"a" * 235 + ".txt": b"240", "a" * 231 + " (1).txt": b"250", "a" * 231 + " (2).txt": b"255"}
        self.assertEqual(self.files(), sorted(expected))
        for name, body in expected.items():
            with open(os.path.join(self.folder(), name), "rb") as f:
                self.assertEqual(f.read(), body)


if __name__ == "__main__":
    import unittest
    unittest.main()
