"""What a page stores outlives the shell: persistent cookies, localStorage
and IndexedDB are there after a restart, whether the shell ended by its
close button or by a termination signal; session cookies end with it. The
website data stays readable by the user only."""

import os
import signal
import stat
import time
import unittest

from mervo_e2e import START_URL, Response, ShellTestCase, wait_until

SIGN_IN_URL = "https://app.mervo.io/sign-in"
DATA_FOLDER = os.path.join("data", "io.mervo.desktop")
COOKIE_FILE = os.path.join(DATA_FOLDER, "cookies.sqlite")

PAGE = """<!doctype html><html><head><title>Mervo test</title></head><body>
<script>
function openDatabase() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('mervo-test', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('kv');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}
async function storeAll(tag) {
  // Signing in: the site sets a persistent, secure, http-only cookie.
  await fetch('/sign-in?tag=' + tag, { method: 'POST' });
  document.cookie = 'session=' + tag + '; Secure; SameSite=Lax; Path=/';
  const db = await openDatabase();
  await new Promise((resolve, reject) => {
    const tx = db.transaction('kv', 'readwrite');
    tx.objectStore('kv').put(tag, 'kept');
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  // The last write before the end.
  localStorage.setItem('kept', tag);
  return document.cookie;
}
async function readAll() {
  const db = await openDatabase();
  const indexed = await new Promise((resolve, reject) => {
    const request = db.transaction('kv').objectStore('kv').get('kept');
    request.onsuccess = () => resolve(request.result === undefined ? null : request.result);
    request.onerror = () => reject(request.error);
  });
  db.close();
  return { cookie: document.cookie, localStorage: localStorage.getItem('kept'), indexedDB: indexed };
}
</script></body></html>"""


# The engine's network process writes localStorage in batches: what a page
# stored within this long before every process is killed at once is lost.
ENGINE_WRITE_BATCH_SECONDS = 1.5


def end_every_process_at_once(shell):
    """As at logout: the session's processes, the engine's among them, are
    all sent SIGTERM together."""
    time.sleep(ENGINE_WRITE_BATCH_SECONDS)  # the delay is the behaviour measured
    os.killpg(shell.process.pid, signal.SIGTERM)


def sign_in(request):
    tag = request.query.partition("tag=")[2]
    return Response("", status=204, content_type="text/plain", headers={
        "Set-Cookie": f"signed_in={tag}; Max-Age=31536000; Secure; HttpOnly; SameSite=Lax; Path=/"})


# Window-relative centre of the floating close button (test_window_controls).
CLOSE_BUTTON = (16 + 6, 30 + 6)


class PersistentDataTest(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server.route(START_URL, PAGE)
        self.server.route(SIGN_IN_URL, sign_in)

    def start_on(self, home):
        # Scripts go to the page that announced itself last: wait for this
        # shell's page, not an earlier shell's.
        loads = len(self.server.page_loads)
        shell = self.start_shell(home=home)
        self.server.wait_for_page_finished(loads + 1)
        shell.wait_viewable()
        return shell

    def close_by_button(self, shell):
        g = shell.geometry()
        self.display.click(g.x + CLOSE_BUTTON[0], g.y + CLOSE_BUTTON[1])

    def start_page_cookie(self):
        """The Cookie header of the latest request for the start page."""
        pages = [r for r in self.server.requests if r.url == START_URL]
        return pages[-1].headers.get("Cookie", "") if pages else None

    def test_stored_data_survives_every_clean_end(self):
        endings = {
            "close button": self.close_by_button,
            "SIGTERM": lambda shell: shell.send_signal(signal.SIGTERM),
            "SIGINT": lambda shell: shell.send_signal(signal.SIGINT),
            "SIGHUP": lambda shell: shell.send_signal(signal.SIGHUP),
            "SIGTERM to every process": end_every_process_at_once,
        }
        for index, (ending, end) in enumerate(endings.items()):
            with self.subTest(ending=ending):
                home = self.make_home()
                tag = f"t{index}"
                first = self.start_on(home)
                self.assertEqual(self.evaluate(f"storeAll('{tag}')"), f"session={tag}")
                end(first)
                self.assertEqual(first.wait(30), 0, first.stderr)
                first.wait_for_engine_exit()

                second = self.start_on(home)
                self.assertEqual(self.evaluate("readAll()"),
                                 {"cookie": "", "localStorage": tag, "indexedDB": tag})
                # The persistent cookie went with the first request; the
                # session cookie did not.
                self.assertEqual(self.start_page_cookie(), f"signed_in={tag}")
                second.close()

    def test_a_second_signal_during_the_end_ends_the_shell_at_once(self):
        shell = self.start_on(self.make_home())
        # Two different signals cannot merge into one: whichever is handled
        # second arrives while the first one's clean end is under way, and
        # takes the signal's default action. The shell is stopped while both
        # are sent, so that a slow test process cannot let the first clean
        # end finish before the second signal goes.
        os.kill(shell.process.pid, signal.SIGSTOP)
        shell.send_signal(signal.SIGTERM)
        shell.send_signal(signal.SIGINT)
        os.kill(shell.process.pid, signal.SIGCONT)
        self.assertIn(shell.wait(30), (-signal.SIGINT, -signal.SIGTERM), shell.stderr)

    def test_data_folder_and_cookie_file_are_the_users_only(self):
        home = self.make_home()
        shell = self.start_on(home)
        self.evaluate("storeAll('private')")
        shell.send_signal(signal.SIGTERM)
        self.assertEqual(shell.wait(30), 0, shell.stderr)

        folder = os.stat(os.path.join(home, DATA_FOLDER))
        self.assertEqual(stat.S_IMODE(folder.st_mode), 0o700)
        cookies = os.stat(os.path.join(home, COOKIE_FILE))
        self.assertEqual(stat.S_IMODE(cookies.st_mode) & 0o077, 0)
        self.assertGreater(cookies.st_size, 0)

    def test_an_open_data_folder_is_narrowed_at_start(self):
        home = self.make_home()
        folder = os.path.join(home, DATA_FOLDER)
        os.makedirs(folder, mode=0o755)
        os.chmod(folder, 0o755)
        with open(os.path.join(home, COOKIE_FILE), "wb"):
            pass
        os.chmod(os.path.join(home, COOKIE_FILE), 0o644)

        self.start_on(home)
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(home, COOKIE_FILE)).st_mode), 0o600)


if __name__ == "__main__":
    unittest.main()
