"""Desktop services on a private session bus, as small as the tests need:
a notification server (org.freedesktop.Notifications) and the settings
portal's appearance settings (org.freedesktop.portal.Settings). Runs in its
own process with Debian's interpreter and GIO's D-Bus server API; started
by desktop_services.DesktopServices, never by a test directly.

Protocol: one JSON object per line. Standard output carries what happened
({"event": "ready"}, {"event": "notify", ...}, {"event": "close", "id": N},
{"event": "portal-read", ...}); standard input takes commands
({"command": "invoke-action", "id": N, "action": KEY}, {"command":
"close-by-user", "id": N}, {"command": "set-color-scheme", "value": V})."""

import argparse
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
</node>
"""

SETTINGS_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
APPEARANCE = "org.freedesktop.appearance"
COLOR_SCHEME = "color-scheme"
CLOSED_BY_USER = 2
CLOSED_BY_CALL = 3


def say(event: str, **fields) -> None:
    print(json.dumps({"event": event, **fields}, default=plain), flush=True)


def plain(value):
    """Hint values JSON cannot hold (image bytes) are described instead."""
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": len(value)}
    return repr(value)


def color_scheme_variant(value) -> GLib.Variant:
    # A string stands for a portal that answers with the wrong type.
    return GLib.Variant("s", value) if isinstance(value, str) else GLib.Variant("u", value)


class Services:
    def __init__(self, bus: Gio.DBusConnection, color_scheme, portal_version: int):
        self.bus = bus
        self.color_scheme = color_scheme
        self.portal_version = portal_version
        self.next_id = 1

    def notifications_call(self, _bus, _sender, _path, _interface, method, parameters, invocation):
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout = parameters.unpack()
            notification_id = replaces_id
            if notification_id == 0:
                notification_id, self.next_id = self.next_id, self.next_id + 1
            say("notify", id=notification_id, app_name=app_name, replaces_id=replaces_id, app_icon=app_icon,
                summary=summary, body=body, actions=actions, hints=hints, expire_timeout=expire_timeout)
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
        elif method == "CloseNotification":
            (notification_id,) = parameters.unpack()
            say("close", id=notification_id)
            invocation.return_value(None)
            self.emit_notification_closed(notification_id, CLOSED_BY_CALL)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body", "persistence"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("mervo-test", "mervo", "1", "1.2")))

    def emit_notification_closed(self, notification_id: int, reason: int) -> None:
        self.bus.emit_signal(None, NOTIFICATIONS_PATH, "org.freedesktop.Notifications", "NotificationClosed",
                             GLib.Variant("(uu)", (notification_id, reason)))

    def settings_call(self, _bus, _sender, _path, _interface, method, parameters, invocation):
        if method == "ReadAll":
            (namespaces,) = parameters.unpack()
            say("portal-read", method=method, namespaces=namespaces)
            wanted = not namespaces or any(n == APPEARANCE or (n.endswith("*") and APPEARANCE.startswith(n[:-1]))
                                           for n in namespaces)
            values = {APPEARANCE: {COLOR_SCHEME: color_scheme_variant(self.color_scheme)}} if wanted else {}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (values,)))
            return
        namespace, key = parameters.unpack()
        say("portal-read", method=method, namespace=namespace, key=key)
        if method == "ReadOne" and self.portal_version < 2:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", "No such method “ReadOne”")
            return
        if (namespace, key) != (APPEARANCE, COLOR_SCHEME):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
            return
        value = color_scheme_variant(self.color_scheme)
        # Read (version 1) answers the value wrapped in one more variant.
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value) if method == "Read" else value,)))

    def settings_property(self, _bus, _sender, _path, _interface, name):
        return GLib.Variant("u", self.portal_version) if name == "version" else None

    def command(self, message: dict) -> None:
        name = message["command"]
        if name == "invoke-action":
            self.bus.emit_signal(None, NOTIFICATIONS_PATH, "org.freedesktop.Notifications", "ActionInvoked",
                                 GLib.Variant("(us)", (message["id"], message.get("action", "default"))))
        elif name == "close-by-user":
            self.emit_notification_closed(message["id"], CLOSED_BY_USER)
        elif name == "set-color-scheme":
            self.color_scheme = message["value"]
            self.bus.emit_signal(None, PORTAL_PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                                 GLib.Variant("(ssv)", (APPEARANCE, COLOR_SCHEME,
                                                        color_scheme_variant(self.color_scheme))))
        say("done", command=name)


def own_name(bus: Gio.DBusConnection, name: str) -> None:
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1,
                          None)
    if reply.unpack()[0] != 1:
        raise SystemExit(f"could not own {name}")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--notifications", action="store_true")
    parser.add_argument("--color-scheme", type=json.loads, default=None)
    parser.add_argument("--portal-version", type=int, default=2)
    arguments = parser.parse_args()

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    services = Services(bus, arguments.color_scheme, arguments.portal_version)
    if arguments.notifications:
        interface = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]
        bus.register_object(NOTIFICATIONS_PATH, interface, services.notifications_call, None, None)
        own_name(bus, "org.freedesktop.Notifications")
    if arguments.color_scheme is not None:
        interface = Gio.DBusNodeInfo.new_for_xml(SETTINGS_XML).interfaces[0]
        bus.register_object(PORTAL_PATH, interface, services.settings_call, services.settings_property, None)
        own_name(bus, "org.freedesktop.portal.Desktop")

    loop = GLib.MainLoop()
    pending = bytearray()

    def on_input(_channel, condition):
        data = os.read(0, 65536) if condition & GLib.IO_IN else b""
        if not data:
            loop.quit()
            return False
        pending.extend(data)
        while b"\n" in pending:
            line, _, rest = bytes(pending).partition(b"\n")
            pending[:] = rest
            if line.strip():
                services.command(json.loads(line))
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
    say("ready")
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
