"""Window dragging from the page in the real engine: the main window's drag
script and the window plugin's drag-region script decide, press by press,
whether the page asks the shell to move the window."""

import unittest

from bridge_e2e import BridgeTestCase
from mervo_e2e import wait_until

# Presses a synthetic mousedown on the element that a selector names (or
# on a fresh element made from html) and reports the ipc commands sent.
PRESS = """
(async () => {
  const commands = [];
  // Each call leaves the page as this event, on its way to the transport:
  // a call of text as "<ids>\\0<headers>\\0<body>\\0<cmd>", the calls
  // that follow it in the same turn together at the turn's end as
  // "B\\0" and theirs, joined by "\\0", others as objects.
  const record = (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') {
      commands.push(detail.cmd);
    } else if (detail.startsWith('B\\0')) {
      const parts = detail.split('\\0');
      for (let i = 4; i < parts.length; i += 4) commands.push(parts[i]);
    } else {
      commands.push(detail.split('\\0').slice(3).join('\\0'));
    }
  };
  document.addEventListener('mervo-ipc-call', record);
  const root = document.documentElement;
  const results = [];
  for (const press of %s) {
    if (press.marker === null) root.removeAttribute('data-desktop');
    else root.setAttribute('data-desktop', press.marker);
    const holder = document.createElement('div');
    holder.innerHTML = press.html;
    document.body.appendChild(holder);
    const target = press.select ? holder.querySelector(press.select) : holder.firstElementChild;
    commands.length = 0;
    const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, composed: true,
                                                button: press.button ?? 0, detail: press.detail ?? 1,
                                                clientY: press.y });
    target.dispatchEvent(event);
    // The end of the press's turn, where the calls that wait for it go.
    await Promise.resolve();
    results.push({ name: press.name, commands: [...commands], prevented: event.defaultPrevented });
    holder.remove();
  }
  document.removeEventListener('mervo-ipc-call', record);
  root.removeAttribute('data-desktop');
  return results;
})()
"""

DRAG = ["plugin:window|start_dragging"]
MAXIMIZE = ["plugin:window|internal_toggle_maximize"]

# name, html, selector of the pressed element, clientY, marker, extra, expected commands
DRAG_SCRIPT_CASES = [
    ("band bottom edge", "<div>x</div>", None, 100, None, {}, DRAG),
    ("below the band", "<div>x</div>", None, 101, None, {}, []),
    ("secondary button", "<div>x</div>", None, 10, None, {"button": 2}, []),
    ("middle button", "<div>x</div>", None, 10, None, {"button": 1}, []),
    ("link", "<a href='#'><span>x</span></a>", "span", 10, None, {}, []),
    ("button", "<button>x</button>", None, 10, None, {}, []),
    ("input", "<input>", None, 10, None, {}, []),
    ("label", "<label>x</label>", None, 10, None, {}, []),
    ("content editable", "<div contenteditable><b>x</b></div>", "b", 10, None, {}, []),
    ("role dialog", "<div role='dialog'><i>x</i></div>", "i", 10, None, {}, []),
    ("role combobox", "<div role='combobox'>x</div>", None, 10, None, {}, []),
    ("tabindex 0", "<div tabindex='0'>x</div>", None, 10, None, {}, []),
    ("tabindex -1", "<div tabindex='-1'>x</div>", None, 10, None, {}, DRAG),
    ("marked: banner header", "<header role='banner'><p>x</p></header>", "p", 500, "true", {}, DRAG),
    ("marked: sidebar far down", "<nav data-sidebar='sidebar'>x</nav>", None, 800, "true", {}, DRAG),
    ("marked: band outside zones", "<div>x</div>", None, 10, "true", {}, []),
    ("marked: button in header", "<header role='banner'><button>x</button></header>", "button", 10, "true", {}, []),
    ("marker not exactly true", "<div>x</div>", None, 10, "TRUE", {}, DRAG),
]

# Pressed below the band, so that only the drag-region script acts.
DRAG_REGION_CASES = [
    ("region itself", "<div data-mervo-drag-region>x</div>", None, 500, None, {}, DRAG),
    ("region double press", "<div data-mervo-drag-region='true'>x</div>", None, 500, None, {"detail": 2}, MAXIMIZE),
    ("region triple press", "<div data-mervo-drag-region>x</div>", None, 500, None, {"detail": 3}, []),
    ("child of shallow region", "<div data-mervo-drag-region><p>x</p></div>", "p", 500, None, {}, []),
    ("child of deep region", "<div data-mervo-drag-region='deep'><p>x</p></div>", "p", 500, None, {}, DRAG),
    ("false inside deep", "<div data-mervo-drag-region='deep'><p data-mervo-drag-region='false'>x</p></div>",
     "p", 500, None, {}, []),
    ("button inside deep", "<div data-mervo-drag-region='deep'><button>x</button></div>", "button", 500, None,
     {}, []),
    ("role switch inside deep", "<div data-mervo-drag-region='deep'><span role='switch'>x</span></div>", "span",
     500, None, {}, []),
    ("other value passed over", "<div data-mervo-drag-region='deep'><p data-mervo-drag-region='x'>y</p></div>",
     "p", 500, None, {}, DRAG),
]


def presses(cases):
    return [dict(name=name, html=html, select=select, y=y, marker=marker, **extra)
            for name, html, select, y, marker, extra, _ in cases]


class BridgeDragTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.shell = self.start_bridge_shell()

    def run_cases(self, cases):
        import json
        results = self.evaluate(PRESS % json.dumps(presses(cases)))
        for (name, *_, expected), result in zip(cases, results):
            with self.subTest(name):
                self.assertEqual(result["commands"], expected)
        return {result["name"]: result for result in results}

    def test_drag_script_presses(self):
        results = self.run_cases(DRAG_SCRIPT_CASES)
        # The drag script never cancels the press.
        self.assertFalse(results["band bottom edge"]["prevented"])

    def test_drag_region_presses(self):
        results = self.run_cases(DRAG_REGION_CASES)
        self.assertTrue(results["region itself"]["prevented"])
        self.assertFalse(results["child of shallow region"]["prevented"])

    def test_a_real_press_in_the_top_band_moves_the_window(self):
        self.shell.wait_viewable()
        self.server.wait_for_page_finished(1)
        before = self.shell.geometry()
        start = (before.x + before.width // 2, before.y + 40)

        def moved_by(dx, dy):
            return lambda g: abs(g.x - before.x - dx) <= 30 and abs(g.y - before.y - dy) <= 30

        # The motion starts once the shell has begun the native drag, and the
        # release waits until the window has followed the pointer.
        begun = self.native_drag(start, (-12, 8), move=True,
                                 before_release=lambda: self.shell.wait_geometry(
                                     moved_by(-120, 80), message="the window to follow the pointer"))
        self.assertEqual((begun.details["x"], begun.details["y"]), start)
        after = self.shell.wait_geometry(moved_by(-120, 80), message="the window to stay where it was dropped")
        self.assertAlmostEqual(after.x - before.x, -120, delta=30)
        self.assertAlmostEqual(after.y - before.y, 80, delta=30)

    def test_a_quick_click_in_the_top_band_leaves_the_window_still(self):
        self.shell.wait_viewable()
        before = self.shell.geometry()
        x, y = before.x + before.width // 2, before.y + 40
        self.evaluate("""
          window.__ups = 0;
          window.__moves = [];
          document.addEventListener('mouseup', () => { window.__ups += 1; });
          document.addEventListener('mousemove', (e) => window.__moves.push([e.screenX, e.screenY]));
          true
        """)
        self.display.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
        wait_until(lambda: self.evaluate("window.__ups") == 1, 10, message="the page to see the release")
        # Another drag request with the button up answers and starts nothing.
        self.assertIsNone(self.evaluate("window.__MERVO_BRIDGE__.invoke('plugin:window|start_dragging')"))
        # The pointer is free: the page sees it move, and the window stays.
        self.display.xdotool("mousemove", "--sync", str(x - 150), str(y + 120))
        wait_until(lambda: [x - 150, y + 120] in self.evaluate("window.__moves"), 10,
                   message="the page to see the pointer move")
        self.assertEqual(self.shell.geometry(), before)

    def test_a_double_press_in_a_drag_region_maximises_and_restores(self):
        self.shell.wait_viewable()
        window = self.shell.window()
        self.evaluate("""
          const region = document.createElement('div');
          region.setAttribute('data-mervo-drag-region', '');
          region.style.cssText = 'position:fixed;left:0;right:0;top:300px;height:200px';
          document.body.appendChild(region);
          true
        """)

        def double_press():
            g = self.shell.geometry()
            self.display.xdotool("mousemove", "--sync", str(g.x + g.width // 2), str(g.y + 400))
            self.display.xdotool("click", "--repeat", "2", "--delay", "60", "1")

        double_press()
        wait_until(lambda: "MAXIMIZED_VERT" in self.display.property(window, "_NET_WM_STATE"), 10,
                   message="the double press to maximise the window")
        wait_until(lambda: self.shell.geometry().width == self.display.width, 10,
                   message="the window to fill the screen")
        double_press()
        wait_until(lambda: "MAXIMIZED" not in self.display.property(window, "_NET_WM_STATE"), 10,
                   message="the second double press to restore the window")

    def test_start_drag_is_refused_to_hosted_pages_and_refusals_stay_silent(self):
        outcome = self.evaluate("""
          window.__MERVO_BRIDGE__.invoke('start_drag', { ignored: 1 }).then(
            (value) => ({ ok: value }), (error) => ({ error }))
        """)
        self.assertEqual(outcome, {"error": "Command start_drag not allowed by ACL"})


if __name__ == "__main__":
    unittest.main()
