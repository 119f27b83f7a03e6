"""Reading the application menu and the menus on screen as the test host
reports them on its standard output (--report-menus), and giving the page
the keyboard before a menu's keys are pressed."""

from __future__ import annotations

from typing import Any

from harness_base import wait_until

# The shell's own application menu, as F10 shows it.
SHELL_MENU_TOP_LEVEL = ["Mervo", "File", "Edit", "View", "Window", "Help"]


class MenuReports:
    """For a ShellTestCase whose shell was started with --report-menus."""

    shell: Any
    server: Any
    display: Any

    def focus_page(self):
        """A click on the page's text gives the web view the keyboard; the
        page sees the click, so it has arrived."""
        self.server.watch_page_events("mousedown")
        count = self.server.page_event_count("mousedown")
        g = self.shell.geometry()
        self.display.click(g.x + 300, g.y + 400)
        self.server.wait_for_page_event("mousedown", count + 1)

    # Menus on screen, as the test host reports them: a list of menus, each
    # a list of (label, x, y) with x, y the centre of the item on screen.
    def shown_menus(self):
        menus, items = [], []
        for line in self.shell.stdout.splitlines():
            if line.startswith("menu-item "):
                _, x, y, width, height, label = line.split(" ", 5)
                items.append((label, int(x) + int(width) // 2, int(y) + int(height) // 2))
            elif line == "menu-shown":
                menus.append(items)
                items = []
        return menus

    def wait_menu(self, after, labels):
        """Waits until a menu with these labels has been shown since the
        first `after` menus; answers a map from label to the item's centre.
        (A submenu also opens by itself while its item stays selected, so
        menus are found by their labels, not counted.)"""
        def shown():
            for menu in reversed(self.shown_menus()[after:]):
                if [label for label, _, _ in menu] == labels:
                    return {label: (x, y) for label, x, y in menu}
            return None
        return wait_until(shown, 30, message=f"the menu {labels} on screen")

    def closed_menus(self):
        return self.shell.stdout.splitlines().count("menu-closed")

    def about_reports(self):
        return [line for line in self.shell.stdout.splitlines() if line.startswith("about-dialog ")]

    def about_dialog_links(self, report):
        """The links of the About dialog reported as `report` ("about-dialog
        NAME|VERSION"), the last one so reported: a map from each link's text
        to the centre of its label on screen."""
        links, found = {}, None
        for line in self.shell.stdout.splitlines():
            if line.startswith("about-link "):
                _, x, y, width, height, text = line.split(" ", 5)
                links[text] = (int(x) + int(width) // 2, int(y) + int(height) // 2)
            elif line.startswith("about-dialog "):
                if line == report:
                    found = links
                links = {}
        return found

    def links_left_to_the_desktop(self):
        """Links of About dialogs that no handler of the shell's took."""
        return [line.split(" ", 1)[1] for line in self.shell.stdout.splitlines()
                if line.startswith("about-link-to-desktop ")]
