#!/usr/bin/python3
"""Clicks an item of a tray icon's menu over D-Bus, as a desktop's tray does.

    click_tray_item.py LABEL

Waits (up to 20 s) for a StatusNotifierItem on the session bus (the program's tray icon, at
/StatusNotifierItem of its connection, whatever name it registered with), reads its menu (com.canonical.dbusmenu at the
path the item names), and sends the "clicked" event to the item whose label, with its mnemonic
mark removed, is LABEL. Exit 0 once clicked, 1 when no such item appeared.
"""
import sys
import time

import dbus


def labelled(layout, wanted):
    item_id, properties, children = layout
    label = str(properties.get("label", "")).replace("_", "").replace("&", "")
    if label == wanted:
        return int(item_id)
    for child in children:
        found = labelled(child, wanted)
        if found is not None:
            return found
    return None


def main():
    wanted = sys.argv[1]
    bus = dbus.SessionBus()
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        for name in bus.list_names():
            if str(name) == "org.freedesktop.DBus":
                continue
            item = bus.get_object(name, "/StatusNotifierItem")
            try:
                menu_path = item.Get("org.kde.StatusNotifierItem", "Menu",
                                     dbus_interface="org.freedesktop.DBus.Properties")
                menu = dbus.Interface(bus.get_object(name, menu_path), "com.canonical.dbusmenu")
                _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
            except dbus.DBusException:
                continue
            item_id = labelled(layout, wanted)
            if item_id is not None:
                menu.Event(item_id, "clicked", dbus.Int32(0, variant_level=1),
                           dbus.UInt32(0))
                return 0
        time.sleep(0.1)
    return 1


sys.exit(main())
