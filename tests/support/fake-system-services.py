#!/usr/bin/python3
"""Stand-ins for logind, UPower and NetworkManager on a private bus.

The bus is the session bus of this process (DBUS_SESSION_BUS_ADDRESS); the
programs under test take it for the system bus (DBUS_SYSTEM_BUS_ADDRESS).

  fake-system-services.py READY_FILE battery true|false
      UPower announces OnBattery with that value, again every 0.2 s (a
      monitor that connects late still sees it)
  fake-system-services.py READY_FILE sleep true|false
      logind sends PrepareForSleep with that value, again every 0.2 s
  fake-system-services.py READY_FILE connectivity N
      NetworkManager answers N for its Connectivity property

READY_FILE is written once the names are owned.
"""
import sys

from gi.repository import Gio, GLib

NM_XML = """
<node>
  <interface name="org.freedesktop.NetworkManager">
    <property name="Connectivity" type="u" access="read"/>
  </interface>
</node>
"""


def own(bus, name):
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "RequestName", GLib.Variant("(su)", (name, 4)), None,
                  Gio.DBusCallFlags.NONE, -1, None)


def main():
    ready, kind, value = sys.argv[1], sys.argv[2], sys.argv[3]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()

    if kind == "battery":
        own(bus, "org.freedesktop.UPower")
        changed = GLib.Variant("(sa{sv}as)", ("org.freedesktop.UPower",
                                              {"OnBattery": GLib.Variant("b", value == "true")}, []))

        def emit():
            bus.emit_signal(None, "/org/freedesktop/UPower", "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", changed)
            return True
        GLib.timeout_add(200, emit)
    elif kind == "sleep":
        own(bus, "org.freedesktop.login1")

        def emit():
            bus.emit_signal(None, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                            "PrepareForSleep", GLib.Variant("(b)", (value == "true",)))
            return True
        GLib.timeout_add(200, emit)
    elif kind == "connectivity":
        info = Gio.DBusNodeInfo.new_for_xml(NM_XML).interfaces[0]

        def get_property(connection, sender, path, interface, name):
            return GLib.Variant("u", int(value))
        bus.register_object("/org/freedesktop/NetworkManager", info, None, get_property, None)
        own(bus, "org.freedesktop.NetworkManager")
    else:
        sys.exit("unknown service " + kind)

    with open(ready, "w") as f:
        f.write("ready\n")
    loop.run()


if __name__ == "__main__":
    main()
