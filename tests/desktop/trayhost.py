"""A notification area for the desktop tests: the StatusNotifierWatcher a
desktop panel keeps on the session bus, so that programs show their icons
as status notifier items (with their menus exported over D-Bus), and the
panel's side that opens such a menu: an entry is chosen as a click on it
would choose it.

As a program (started by a test): owns the watcher's name until it is
ended. As a module: finds the registered items and clicks menu entries."""

import sys
import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
INTROSPECTION = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def serve():
    items = []
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An item may give its object path only; the sender is its service.
            name = sender + service if service.startswith("/") else service
            if name not in items:
                items.append(name)
                connection.emit_signal(None, WATCHER_PATH, WATCHER, "StatusNotifierItemRegistered",
                                       GLib.Variant("(s)", (name,)))
        invocation.return_value(None)

    def on_get(connection, sender, path, interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    bus.register_object(WATCHER_PATH, node.interfaces[0], on_call, on_get, None)
    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, None, None)
    print("ready", flush=True)
    GLib.MainLoop().run()


def _bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def registered_items():
    try:
        reply = _bus().call_sync(WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
                                 GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")),
                                 None, Gio.DBusCallFlags.NONE, 5000, None)
    except GLib.Error:
        return []
    return list(reply.unpack()[0])


def _split(item):
    """An item's bus name and object path."""
    if "/" in item:
        i = item.index("/")
        return item[:i], item[i:]
    return item, "/StatusNotifierItem"


def click_item(item, method):
    """A click on the icon as a panel passes it on: "Activate" for a left
    click, "ContextMenu" for a right one when the icon offers no menu of its
    own."""
    name, path = _split(item)
    _bus().call_sync(name, path, "org.kde.StatusNotifierItem", method, GLib.Variant("(ii)", (10, 10)),
                     None, Gio.DBusCallFlags.NONE, 5000, None)


def item_menu(item):
    name, path = _split(item)
    reply = _bus().call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                             None, Gio.DBusCallFlags.NONE, 5000, None)
    return name, reply.unpack()[0]


def menu_layout(name, menu_path):
    reply = _bus().call_sync(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                             GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[1]


def find_entry(layout, labels):
    """The id of the entry reached through the labels (mnemonics ignored)."""
    ident, props, children = layout
    if not labels:
        return ident
    for child in children:
        cid, cprops, _ = child
        if cprops.get("label", "").replace("&", "").replace("_", "") == labels[0]:
            return find_entry(child, labels[1:])
    return None


def entry_labels(layout, depth=0):
    ident, props, children = layout
    lines = ["  " * depth + props.get("label", "")]
    for child in children:
        lines += entry_labels(child, depth + 1)
    return lines


def click_entry(item, labels, timeout=20):
    """Chooses the menu entry reached through labels, as a panel does."""
    end = time.monotonic() + timeout
    while True:
        name, menu_path = item_menu(item)
        layout = menu_layout(name, menu_path)
        ident = find_entry(layout, labels)
        if ident is not None:
            break
        if time.monotonic() > end:
            raise AssertionError("no menu entry %s in\n%s" % (labels, "\n".join(entry_labels(layout))))
        time.sleep(0.2)
    _bus().call_sync(name, menu_path, "com.canonical.dbusmenu", "Event",
                     GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("s", ""), int(time.time()))),
                     None, Gio.DBusCallFlags.NONE, 5000, None)


if __name__ == "__main__":
    serve()
