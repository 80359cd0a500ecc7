"""A notification server for the desktop tests: the service a desktop keeps
on the session bus to show notifications (org.freedesktop.Notifications).
It shows nothing; each notification it is given becomes one JSON line of
the record file (app name, replaced id, icon, summary, body, hints).

As a program (started by a test): notifyserver.py RECORD [--markup]
(a server that reads the body as markup, as many do); prints "ready"
once it owns the name, and serves until it is ended. As a module: reads
the record."""

import json
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def serve(record, markup=False):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    last = [0]

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            caps = ["body", "body-markup"] if markup else ["body"]
            invocation.return_value(GLib.Variant("(as)", (caps,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("notifyserver", "tests", "1", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            ident = replaces or last[0] + 1
            last[0] = max(last[0], ident)
            with open(record, "a", encoding="utf-8") as f:
                f.write(json.dumps({"app": app, "replaces": replaces, "id": ident, "icon": icon,
                                    "summary": summary, "body": body,
                                    "hints": {k: str(v) for k, v in hints.items()}}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (ident,)))
        else:
            invocation.return_value(None)

    bus.register_object(PATH, node.interfaces[0], on_call, None, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lambda *_: loop.quit())
    loop.run()


def notifications(record):
    """The notifications recorded so far, oldest first."""
    try:
        with open(record, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


if __name__ == "__main__":
    serve(sys.argv[1], "--markup" in sys.argv[2:])
