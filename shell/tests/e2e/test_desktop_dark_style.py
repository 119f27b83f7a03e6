"""The desktop's light or dark preference from the settings portal
(org.freedesktop.appearance color-scheme, served by the tests' fake portal on
a private session bus): the page's prefers-color-scheme, the theme command
and the theme-changed event agree on it, and without a portal answering the
toolkit's settings decide as before."""

import os
import subprocess
import tempfile
import unittest

from bridge_e2e import BridgeTestCase
from mervo_e2e import EVENT_TIMEOUT, DesktopServices, wait_until

# Records every theme-changed event and every change of the page's
# prefers-color-scheme, in order.
LISTEN = """
(async () => {
  const bridge = window.__MERVO_BRIDGE__;
  window.__themes = [];
  window.__schemes = [];
  // Held, so that the list and its listener outlive a garbage collection.
  window.__scheme = matchMedia('(prefers-color-scheme: dark)');
  window.__scheme.addEventListener('change', (change) => window.__schemes.push(change.matches ? 'dark' : 'light'));
  const handler = bridge.transformCallback((event) => window.__themes.push(event.payload));
  await bridge.invoke('plugin:event|listen',
                      { event: 'mervo://theme-changed', target: { kind: 'Window', label: 'main' }, handler });
  return true;
})()
"""

# A media query's change event fires in the page's next rendering, and only
# when the query's value then differs from the one last reported: the look is
# read after two frames, so that each change is reported before the next.
AFTER_RENDERING = "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))"

LOOK = f"""
(async () => {{
  await {AFTER_RENDERING};
  return [matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light',
          await window.__MERVO_BRIDGE__.invoke('plugin:window|theme')];
}})()
"""


class DarkStyleTest(BridgeTestCase):
    def start(self, color_scheme, gtk_theme=None, portal_version=2):
        """The shell on a bus with the fake portal (color_scheme None: no
        portal), and with gtk_theme as the desktop's GTK theme, if any."""
        if gtk_theme is not None:
            self.set_gtk_theme(gtk_theme)
        self.services = DesktopServices(self, notifications=False, color_scheme=color_scheme,
                                        portal_version=portal_version)
        self.start_bridge_shell(environment=self.services.environment).wait_viewable()

    def set_gtk_theme(self, name):
        config = os.path.join(tempfile.mkdtemp(), "xsettingsd.conf")
        with open(config, "w") as f:
            f.write(f'Net/ThemeName "{name}"\n')
        manager = subprocess.Popen(["xsettingsd", "-c", config], env=self.display.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(manager.wait)
        self.addCleanup(manager.kill)

    def wait_look(self, theme):
        """Until the page's prefers-color-scheme and the theme command both say theme."""
        wait_until(lambda: self.evaluate(LOOK) == [theme, theme], EVENT_TIMEOUT,
                   message=f"the page and the theme command to say {theme}")

    def listen(self):
        self.assertTrue(self.evaluate(LISTEN))

    def heard(self):
        return self.evaluate(f"{AFTER_RENDERING}.then(() => [window.__themes, window.__schemes])")

    def test_the_portals_preference_at_start_and_each_change(self):
        self.start(color_scheme=1)
        self.wait_look("dark")
        self.listen()
        self.services.set_color_scheme(2)
        self.wait_look("light")
        # The next change's event comes after every event of this one.
        self.services.set_color_scheme(1)
        self.wait_look("dark")
        self.assertEqual(self.heard(), [["light", "dark"], ["light", "dark"]])
        self.assertEqual(self.services.portal_reads, [("org.freedesktop.appearance", "color-scheme")])
        self.assertEqual(self.services.portal_read_methods, ["ReadOne"])

    def test_a_portal_of_the_first_version_is_read_with_read(self):
        self.start(color_scheme=1, portal_version=1)
        self.wait_look("dark")
        self.assertEqual(self.services.portal_read_methods, ["ReadOne", "Read"])

    def test_prefer_light_wins_over_a_dark_gtk_theme_and_no_preference_gives_it_back(self):
        self.start(color_scheme=2, gtk_theme="Adwaita-dark")
        self.wait_look("light")
        self.listen()
        self.services.set_color_scheme(0)
        self.wait_look("dark")
        self.services.set_color_scheme(2)
        self.wait_look("light")
        self.assertEqual(self.heard(), [["dark", "light"], ["dark", "light"]])

    def test_without_a_portal_the_gtk_settings_decide(self):
        self.start(color_scheme=None)
        self.wait_look("light")
        self.listen()
        self.set_gtk_theme("Adwaita-dark")
        self.wait_look("dark")
        self.assertEqual(self.heard(), [["dark"], ["dark"]])

    def test_a_portal_answering_the_wrong_type_is_ignored(self):
        # A string where the portal promises a uint32, at start and in a change.
        self.start(color_scheme="1")
        wait_until(lambda: self.services.portal_reads, EVENT_TIMEOUT, message="the shell to read the portal")
        self.wait_look("light")
        self.listen()
        self.services.set_color_scheme("1")
        # Read as dark, the wrong answers would show as a change to light here.
        self.services.set_color_scheme(2)
        self.services.set_color_scheme(1)
        self.wait_look("dark")
        self.assertEqual(self.heard(), [["dark"], ["dark"]])
        self.assertNotIn("CRITICAL", self.shell.stderr)


if __name__ == "__main__":
    unittest.main()
