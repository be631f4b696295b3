#!/usr/bin/python3
"""A StatusNotifierWatcher with a host on the session bus, standing in for a desktop tray.

When an item registers it prints one JSON line describing the item and its dbusmenu layout,
then sends the menu event "clicked" to the item whose label is argv[1] and prints "clicked".
Each later change of the menu prints another such line.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
click_label = sys.argv[1] if len(sys.argv) > 1 else None


def items_of(layout):
    out = []
    for child in layout[2]:
        ident, props, _ = child
        entry = {"id": int(ident)}
        for key in ("label", "type", "enabled", "visible"):
            if key in props:
                value = props[key]
                entry[key] = bool(value) if isinstance(value, dbus.Boolean) else str(value)
        entry["has_icon"] = "icon-data" in props and len(props["icon-data"]) > 0
        out.append(entry)
    return out


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        self.items.append(name + path)
        self.StatusNotifierItemRegistered(name + path)
        GLib.timeout_add(300, self.inspect, name, path)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
        }

    def inspect(self, name, path):
        entries, menu = self.report(name, path)
        # A later change of the menu is printed again, as a host would redraw it.
        for signal in ("LayoutUpdated", "ItemsPropertiesUpdated"):
            menu.connect_to_signal(signal, lambda *_: self.report(name, path))
        for entry in entries:
            if click_label and entry.get("label") == click_label:
                # As tray hosts do, without waiting for an answer that Quit may never send.
                menu.Event(entry["id"], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                           ignore_reply=True)
                print("clicked", flush=True)
        return False

    def report(self, name, path):
        item = self.bus.get_object(name, path)
        props = dbus.Interface(item, dbus.PROPERTIES_IFACE).GetAll("org.kde.StatusNotifierItem")
        menu_path = str(props["Menu"])
        menu = dbus.Interface(self.bus.get_object(name, menu_path), "com.canonical.dbusmenu")
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
        entries = items_of(layout)
        print(json.dumps({
            "id": str(props.get("Id", "")),
            "status": str(props.get("Status", "")),
            "title": str(props.get("Title", "")),
            "icon_name": str(props.get("IconName", "")),
            "icon_theme_path": str(props.get("IconThemePath", "")),
            "menu": entries,
        }), flush=True)
        return entries, menu


DBusGMainLoop(set_as_default=True)
session = dbus.SessionBus()
watcher = Watcher(session)
name = dbus.service.BusName(WATCHER, session)  # held: dropping it releases the name
print("ready", flush=True)
GLib.MainLoop().run()
