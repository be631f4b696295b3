#!/usr/bin/python3
"""Clicks a tray menu item as a tray host does: finds the item registered with the
StatusNotifierWatcher, reads its dbusmenu layout and sends the event "clicked" to the entry
whose label (before any tab) is argv[1]. Prints the labels it saw; exits 1 when none matched.
"""
import sys

import dbus

# A failure says why in what the test reads.
sys.stderr = sys.stdout

WATCHER = "org.kde.StatusNotifierWatcher"
wanted = sys.argv[1]
bus = dbus.SessionBus()
watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
items = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=dbus.PROPERTIES_IFACE)
for item in items:
    name, _, path = str(item).partition("/")
    obj = bus.get_object(name, "/" + path)
    menu_path = obj.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    menu = dbus.Interface(bus.get_object(name, menu_path), "com.canonical.dbusmenu")
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
    labels = []
    for ident, props, _ in layout[2]:
        label = str(props.get("label", ""))
        labels.append(label)
        if label.split("\t")[0] == wanted:
            # Sent as tray hosts send it, without waiting for an answer: Quit ends the program
            # before its menu answers.
            menu.Event(ident, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                       ignore_reply=True)
            bus.flush()
            print("clicked", int(ident), flush=True)
            sys.exit(0)
    print("no item", repr(wanted), "among", labels, flush=True)
sys.exit(1)
