"""A private session bus for one test, optionally with fake desktop services
on it (fake_desktop_services.py: a notification server and the settings
portal's appearance settings), run with Debian's interpreter, which has
GIO's bindings (python3-gi)."""

import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest
from typing import Any, Callable, List, Optional

from harness_base import EVENT_TIMEOUT, HarnessError

SYSTEM_PYTHON = "/usr/bin/python3"
SERVICES_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_desktop_services.py")


# A session bus that starts no service on demand: the system's own services
# (the desktop portal, a notification server) never answer in a test.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class PrivateSessionBus:
    """A dbus-daemon of the test's own; stopped when the test ends."""

    def __init__(self, test_case: unittest.TestCase):
        folder = tempfile.mkdtemp(prefix="mervo-bus-")
        test_case.addCleanup(shutil.rmtree, folder, True)
        self.address = f"unix:path={os.path.join(folder, 'bus')}"
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG)
        process = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                                    f"--address={self.address}", "--print-address=1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        test_case.addCleanup(process.stdout.close)
        test_case.addCleanup(process.wait, 5)
        test_case.addCleanup(process.terminate)
        process.stdout.readline()  # printed once it listens

    @property
    def environment(self) -> dict:
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}


class DesktopServices:
    """A private session bus with a fake notification server (when
    notifications is true) and settings portal (when color_scheme is not
    None: 0, 1 or 2, or a string for a portal answering the wrong type).
    A portal of version 1 has Read but no ReadOne."""

    def __init__(self, test_case: unittest.TestCase, notifications: bool = True, color_scheme: Any = None,
                 portal_version: int = 2):
        self.bus = PrivateSessionBus(test_case)
        arguments = [SYSTEM_PYTHON, SERVICES_SCRIPT]
        if notifications:
            arguments.append("--notifications")
        if color_scheme is not None:
            arguments += ["--color-scheme", json.dumps(color_scheme), "--portal-version", str(portal_version)]
        self.events: List[dict] = []
        self.changed = threading.Condition()
        self.process = subprocess.Popen(arguments, env={**os.environ, **self.bus.environment},
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        test_case.addCleanup(self.stop)
        threading.Thread(target=self.read_events, daemon=True).start()
        self.wait_for_event(lambda event: event["event"] == "ready", "the desktop services to start")

    @property
    def environment(self) -> dict:
        return self.bus.environment

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.process.stdout.close()

    def read_events(self) -> None:
        for line in self.process.stdout:
            with self.changed:
                self.events.append(json.loads(line))
                self.changed.notify_all()
        with self.changed:
            self.events.append({"event": "ended"})
            self.changed.notify_all()

    def wait_for_event(self, predicate: Callable[[dict], bool], what: str, timeout: float = EVENT_TIMEOUT,
                       after: int = 0) -> dict:
        """The first event at index `after` or later that matches."""
        with self.changed:
            found = self.changed.wait_for(
                lambda: next((e for e in self.events[after:] if predicate(e) or e["event"] == "ended"), None),
                timeout)
        if found is None or (found["event"] == "ended" and not predicate(found)):
            raise HarnessError(f"timed out waiting for {what}" if found is None
                               else f"the desktop services ended while waiting for {what}")
        return found

    def send(self, **command) -> None:
        with self.changed:
            mark = len(self.events)
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        self.wait_for_event(lambda event: event["event"] == "done" and event["command"] == command["command"],
                            f"the desktop services to take {command['command']}", after=mark)

    # Notifications

    @property
    def notifications(self) -> List[dict]:
        with self.changed:
            return [event for event in self.events if event["event"] == "notify"]

    @property
    def closed_ids(self) -> List[int]:
        with self.changed:
            return [event["id"] for event in self.events if event["event"] == "close"]

    def wait_for_notification(self, predicate: Optional[Callable[[dict], bool]] = None,
                              timeout: float = EVENT_TIMEOUT) -> dict:
        return self.wait_for_event(lambda e: e["event"] == "notify" and (predicate is None or predicate(e)),
                                   "a notification", timeout)

    def wait_for_close(self, notification_id: int, timeout: float = EVENT_TIMEOUT) -> None:
        self.wait_for_event(lambda e: e["event"] == "close" and e["id"] == notification_id,
                            f"notification {notification_id} to be closed", timeout)

    def invoke_action(self, notification_id: int, action_key: str = "default") -> None:
        self.send(command="invoke-action", id=notification_id, action=action_key)

    def close_by_user(self, notification_id: int) -> None:
        self.send(command="close-by-user", id=notification_id)

    # Settings portal

    def set_color_scheme(self, value: Any) -> None:
        self.send(command="set-color-scheme", value=value)

    @property
    def portal_reads(self) -> List[tuple]:
        with self.changed:
            return [(event.get("namespace"), event.get("key")) for event in self.events
                    if event["event"] == "portal-read"]

    @property
    def portal_read_methods(self) -> List[str]:
        with self.changed:
            return [event["method"] for event in self.events if event["event"] == "portal-read"]
