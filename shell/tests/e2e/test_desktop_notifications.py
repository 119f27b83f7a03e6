"""Page notifications as the desktop's own: the hosted application may
notify from its first page on, other origins are refused without a
question; a notification reaches the session's notification service under
the application's identity, a same-tag one takes the earlier one's place, a
click brings the window forward and reaches the page, and the page's close()
withdraws it. Without a notification service the page carries on."""

import unittest

from mervo_e2e import START_URL, DesktopServices, ShellTestCase, navigate, wait_until

APP_ID = "io.mervo.desktop"
FOREIGN_URL = "https://app.mervo.io.evil.test/"
FOREIGN_FRAME_URL = "https://app.mervo.io.evil.test/frame.html"

# The permission the page's own scripts read first, before anything asked;
# a click anywhere asks (the engine refuses a request made without the
# user's action by itself) and reports the answer.
ASKING_PAGE = """<!doctype html><html><head><title>Mervo test</title>
<script>window.permissionAtLoad = Notification.permission;</script></head>
<body style="margin:0"><button style="width:100vw;height:100vh" onclick="
Notification.requestPermission().then(answer => fetch('/__report', {method: 'POST',
  body: JSON.stringify({answer, after: Notification.permission})}))">Ask</button></body></html>"""

# A hosted page that is all a frame of another origin, which asks the same way.
FRAMED_URL = "https://app.mervo.io/framed.html"
FRAMED_PAGE = f"""<!doctype html><html><body style="margin:0"><iframe src="{FOREIGN_FRAME_URL}"
style="position:fixed;left:0;top:0;width:100%;height:100%;border:0"></iframe></body></html>"""
FRAME_PAGE = ASKING_PAGE.replace("<body", "<body onload=\"fetch('/__report', {method: 'POST', "
                                                   "body: JSON.stringify({loaded: Notification.permission})})\"")

UNAVAILABLE_LINE = "mervo: desktop notifications are unavailable"


def on_desktop(services: DesktopServices) -> list:
    """The notifications the user still sees: the last one shown under each
    id, unless it was closed since."""
    shown = {}
    for event in services.events:
        if event["event"] == "notify":
            shown[event["id"]] = event
        elif event["event"] == "close":
            shown.pop(event["id"], None)
    return list(shown.values())


class NotificationPermissionTest(ShellTestCase):
    def ask_by_click(self, shell, reports: int) -> dict:
        geometry = shell.geometry()
        self.display.click(geometry.x + geometry.width // 2, geometry.y + geometry.height // 2)
        return self.server.wait_for_report(reports)

    def test_the_hosted_app_is_granted_from_its_first_page_and_other_origins_are_refused(self):
        for url in (START_URL, "https://www.app.mervo.io/", FOREIGN_URL):
            self.server.route(url, ASKING_PAGE)
        self.server.route(FRAMED_URL, FRAMED_PAGE)
        self.server.route(FOREIGN_FRAME_URL, FRAME_PAGE)
        shell = self.start_shell()
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()

        # Each top page: the permission its first script reads, and the
        # answer when the user's click asks. The Permissions API grants the
        # same origins (a foreign page that has not asked reads "prompt").
        cases = [(START_URL, "granted", "granted"), ("https://www.app.mervo.io/", "granted", "granted"),
                 (FOREIGN_URL, "default", "denied")]
        reports = 0
        for number, (url, at_load, answer) in enumerate(cases, start=1):
            with self.subTest(url=url):
                if number > 1:
                    navigate(self.server, url, number)
                self.server.wait_for_painted("document.querySelector('button') !== null")
                self.assertEqual(self.evaluate("permissionAtLoad"), at_load)
                queried = self.evaluate("navigator.permissions.query({name: 'notifications'})"
                                        ".then(status => status.state)")
                self.assertEqual(queried == "granted", answer == "granted", queried)
                reports += 1
                self.assertEqual(self.ask_by_click(shell, reports), {"answer": answer, "after": answer})

        # A frame of a foreign origin in a hosted page.
        navigate(self.server, FRAMED_URL, len(cases) + 1)
        reports += 1
        self.assertNotEqual(self.server.wait_for_report(reports), {"loaded": "granted"})
        self.server.wait_for_painted()
        reports += 1
        asked = self.ask_by_click(shell, reports)
        self.assertEqual(asked["answer"], "denied")
        self.assertNotEqual(asked["after"], "granted")


class DesktopNotificationTest(ShellTestCase):
    def start_with_services(self, **services_options):
        services = DesktopServices(self, **services_options)
        self.server.route(START_URL, ASKING_PAGE)
        shell = self.start_shell(environment=services.environment)
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        return services, shell

    def test_a_notification_reaches_the_desktop_under_the_applications_identity(self):
        services, _ = self.start_with_services()
        self.evaluate("new Notification('Meeting at ten', {body: 'Room 4, second floor'}); true")
        shown = services.wait_for_notification()
        self.assertEqual((shown["summary"], shown["body"]), ("Meeting at ten", "Room 4, second floor"))
        # GIO's freedesktop backend names the application by its id and
        # sends the icon as the image-path hint.
        self.assertEqual(shown["app_name"], APP_ID)
        self.assertEqual(shown["hints"].get("desktop-entry"), APP_ID)
        self.assertEqual(shown["hints"].get("image-path"), APP_ID)
        self.assertIn("default", shown["actions"])

    def test_a_notification_with_the_same_tag_takes_the_earlier_ones_place(self):
        services, _ = self.start_with_services()
        self.evaluate("new Notification('First', {tag: 'chat'}); new Notification('Other', {tag: 'mail'}); true")
        services.wait_for_notification(lambda n: n["summary"] == "Other")
        self.evaluate("new Notification('Second', {tag: 'chat'}); true")
        services.wait_for_notification(lambda n: n["summary"] == "Second")
        self.assertEqual(sorted(n["summary"] for n in on_desktop(services)), ["Other", "Second"])

    def test_a_click_brings_the_minimised_window_forward_and_reaches_the_page(self):
        services, shell = self.start_with_services()
        self.evaluate("""window.note = new Notification('Click me');
            note.onclick = () => fetch('/__report', {method: 'POST', body: JSON.stringify('clicked')}); true""")
        shown = services.wait_for_notification()
        self.display.xdotool("windowminimize", str(shell.window()))
        wait_until(lambda: not shell.is_viewable(), 10, 0.05, "the window to be minimised")

        services.invoke_action(shown["id"])
        self.assertEqual(self.server.wait_for_report(), "clicked")
        shell.wait_viewable()
        shell.wait_active()

    def test_the_pages_close_withdraws_it(self):
        services, _ = self.start_with_services()
        self.evaluate("window.note = new Notification('Soon gone'); true")
        shown = services.wait_for_notification()
        self.evaluate("note.close(); true")
        services.wait_for_close(shown["id"])
        self.assertEqual(on_desktop(services), [])

    def test_without_a_notification_service_the_page_carries_on(self):
        for has_bus in (True, False):
            with self.subTest(session_bus=has_bus):
                if has_bus:
                    services = DesktopServices(self, notifications=False)
                    environment = services.environment
                else:
                    environment = None
                self.server.route(START_URL, ASKING_PAGE)
                loads = len(self.server.page_loads)
                shell = self.start_shell(environment=environment)
                self.server.wait_for_page_loads(loads + 1)
                self.evaluate("new Notification('Nobody hears'); new Notification('Nor this'); true")
                wait_until(lambda: UNAVAILABLE_LINE in shell.stderr, 30, 0.05, "the shell to say so")
                self.assertEqual(self.evaluate("document.title"), "Mervo test")
                self.assertEqual(self.evaluate("Notification.permission"), "granted")
                self.assertEqual(shell.stderr.count(UNAVAILABLE_LINE), 1)
                shell.close()


if __name__ == "__main__":
    unittest.main()
