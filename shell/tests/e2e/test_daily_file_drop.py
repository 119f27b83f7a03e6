"""Files dragged in from another application reach the page as in a browser
tab: the element under the pointer hears dragenter and dragover, and the
drop hands it File objects with the files' names, types and bytes, while the
window's own drag events go on as before. A drop that the page does not
take leaves the page alone, and a drop that cannot be read whole reaches the
page only as one console message."""

import os
import tempfile
import unittest

from bridge_e2e import BridgeTestCase
from mervo_e2e import FileDrag, wait_until

# Records the page's console errors and the window's drag-drop events and,
# with handlers, a drop zone over the whole page that takes every drag and
# records what it heard.
SETUP = """
(async (withHandlers) => {
  const bridge = window.__MERVO_BRIDGE__;
  window.__log = [];
  window.__drops = [];
  window.__errors = [];
  window.__windowDrops = [];
  const error = console.error.bind(console);
  console.error = (...args) => { window.__errors.push(args.map(String).join(' ')); error(...args); };
  const handler = bridge.transformCallback((event) => window.__windowDrops.push(event.payload));
  await bridge.invoke('plugin:event|listen', { event: 'mervo://drag-drop', target: { kind: 'Any' }, handler });
  if (!withHandlers) {
    return true;
  }
  const zone = document.createElement('div');
  zone.id = 'zone';
  zone.style.cssText = 'position: fixed; inset: 0;';
  document.body.appendChild(zone);
  for (const type of ['dragenter', 'dragover', 'dragleave']) {
    zone.addEventListener(type, (event) => {
      window.__log.push([type, event.target.id, Array.from(event.dataTransfer.types), event.clientX, event.clientY]);
      if (type === 'dragover') {
        event.preventDefault();
      }
    });
  }
  zone.addEventListener('drop', async (event) => {
    event.preventDefault();
    const transfer = event.dataTransfer;
    const files = await Promise.all(Array.from(transfer.files, async (file) => ({
      isFile: file instanceof File, name: file.name, type: file.type, size: file.size,
      lastModified: file.lastModified, bytes: Array.from(new Uint8Array(await file.arrayBuffer())),
    })));
    window.__drops.push({
      target: event.target.id, isDragEvent: event instanceof DragEvent, types: Array.from(transfer.types),
      point: [event.clientX, event.clientY],
      items: Array.from(transfer.items, (item) => [item.kind, item.type]), files,
    });
  });
  return true;
})(%s)
"""

FAILURE = "Mervo: the dropped files were not handed to the page: "
PNG_START = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00"

# file name, content, the type the page sees: from the name, or from the
# bytes when the name has no extension.
DROPPED_FILES = [
    ("notes été.txt", "café\u00a0\u2014 ok\n".encode() + b"\x00\xff\xfe end", "text/plain"),
    ("picture", PNG_START + bytes(range(256)), "image/png"),
]


class DailyFileDropTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.shell = self.start_bridge_shell()
        self.shell.wait_viewable()
        self.directory = tempfile.mkdtemp()

    def set_up_page(self, with_handlers):
        self.assertTrue(self.evaluate(SETUP % ("true" if with_handlers else "false")))

    def inside(self):
        shell = self.shell.geometry()
        return shell, (shell.x + shell.width // 2, shell.y + shell.height // 2)

    def write(self, name, content):
        path = os.path.join(self.directory, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def drag_over_page(self, drag):
        """Carries drag over the middle of the page and waits until the page
        heard it there: once the page heard the drag, one more motion, whose
        place the drop then has."""
        shell, inside = self.inside()
        drag.begin(inside)
        wait_until(lambda: ["dragover", "zone", ["Files"]] in [entry[:3] for entry in self.evaluate("window.__log")],
                   10, message="the page to hear the drag over it")
        self.display.xdotool("mousemove", "--sync", str(inside[0] + 5), str(inside[1] + 5))
        point = [inside[0] + 5 - shell.x, inside[1] + 5 - shell.y]
        wait_until(lambda: ["dragover", "zone", ["Files"], *point] in self.evaluate("window.__log"), 10,
                   message="the page to hear the drag's last motion")
        return point

    def window_drop(self):
        wait_until(lambda: self.evaluate("window.__windowDrops.length") == 1, 10,
                   message="the window's drag-drop event")
        return self.evaluate("window.__windowDrops[0]")

    def test_the_page_gets_the_dropped_files_and_the_window_event_still_arrives(self):
        self.set_up_page(True)
        page = self.evaluate("location.href")
        for name, content, file_type in DROPPED_FILES:
            with self.subTest(name):
                self.evaluate("window.__log = []; window.__drops = []; window.__windowDrops = []; true")
                path = self.write(name, content)
                with FileDrag(self, path) as drag:
                    point = self.drag_over_page(drag)
                    drag.drop()
                    self.assertEqual(self.window_drop(),
                                     {"paths": [path], "position": {"x": point[0], "y": point[1]}})
                    wait_until(lambda: self.evaluate("window.__drops.length") == 1, 20,
                               message="the page's drop handler to read the files")
                    [drop] = self.evaluate("window.__drops")
                    self.assertEqual(drop, {
                        "target": "zone", "isDragEvent": True, "types": ["Files"], "point": point,
                        "items": [["file", file_type]],
                        "files": [{"isFile": True, "name": name, "type": file_type, "size": len(content),
                                   "lastModified": os.stat(path).st_mtime_ns // 1_000_000,
                                   "bytes": list(content)}],
                    })
                    log = self.evaluate("window.__log")
                    self.assertEqual(log[0][:3], ["dragenter", "zone", ["Files"]])
                    self.assertNotIn("dragleave", [entry[0] for entry in log])
                    self.assertEqual(self.evaluate("window.__errors"), [])
        self.assertEqual(self.evaluate("location.href"), page)

    def test_a_drop_on_a_page_without_handlers_leaves_the_page_where_it_was(self):
        self.set_up_page(False)
        page = self.evaluate("location.href")
        path = self.write("left alone.txt", b"x")
        with FileDrag(self, path) as drag:
            drag.begin(self.inside()[1])
            drag.drop()
            self.assertEqual(self.window_drop()["paths"], [path])
        # The app still answers, on the same page, loaded once.
        self.assertEqual(self.evaluate("[location.href, document.title]"), [page, "Mervo test"])
        self.assertEqual(len(self.server.page_loads), 1)
        self.assertEqual(self.evaluate("window.__errors"), [])

    def test_a_drop_that_cannot_be_read_whole_is_one_console_message(self):
        self.set_up_page(True)
        folder = os.path.join(self.directory, "a folder")
        os.mkdir(folder)
        large = self.write("large.bin", b"")
        os.truncate(large, (1 << 30) + 1)  # sparse: never written, never read
        gone = self.write("gone.txt", b"soon removed")
        # path, what happens once the page heard the drag, the message
        cases = [
            (folder, None, FAILURE + '"a folder" is a folder'),
            (large, None, FAILURE + "together they are larger than 1 GiB"),
            (gone, lambda: os.remove(gone), FAILURE + '"gone.txt" could not be read ('),
        ]
        for path, meanwhile, message in cases:
            with self.subTest(os.path.basename(path)):
                self.evaluate("window.__log = []; window.__errors = []; window.__windowDrops = []; true")
                with FileDrag(self, path) as drag:
                    self.drag_over_page(drag)
                    if meanwhile:
                        meanwhile()
                    drag.drop()
                    self.assertEqual(self.window_drop()["paths"], [path])
                    wait_until(lambda: self.evaluate("window.__errors.length") == 1, 20,
                               message="the console message")
                    [error] = self.evaluate("window.__errors")
                    self.assertTrue(error.startswith(message), error)
                    # The page's drag ends without a drop.
                    wait_until(lambda: self.evaluate("window.__log").pop()[0] == "dragleave", 10,
                               message="the page's drag to end")
                    self.assertEqual(self.evaluate("window.__drops"), [])


if __name__ == "__main__":
    unittest.main()
