"""Stand-ins for the desktop's notification server and file manager on a
session bus. Every call is appended to a JSON-lines log; run as a script:

    standins.py --notifications LOG --file-manager LOG

It prints "standins ready" once both names are owned.
"""

import argparse
import json
import sys
import threading

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

_lock = threading.Lock()


def _plain(v):
    """D-Bus values as JSON-friendly Python values."""
    if isinstance(v, (dbus.Boolean, bool)):
        return bool(v)
    if isinstance(v, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32,
                      dbus.UInt64, int)):
        return int(v)
    if isinstance(v, (dbus.Double, float)):
        return float(v)
    if isinstance(v, (dbus.String, dbus.ObjectPath, dbus.Signature, str)):
        return str(v)
    if isinstance(v, (dbus.Array, list, tuple, dbus.Struct)):
        return [_plain(x) for x in v]
    if isinstance(v, (dbus.Dictionary, dict)):
        return {str(k): _plain(x) for k, x in v.items()}
    return repr(v)


def _append(path, record):
    with _lock, open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(record, ensure_ascii=False) + "\n")


class Notifications(dbus.service.Object):
    IFACE = "org.freedesktop.Notifications"

    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.next_id = 0

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.next_id += 1
        _append(self.log, {
            "app_name": _plain(app_name), "replaces_id": _plain(replaces_id),
            "app_icon": _plain(app_icon), "summary": _plain(summary), "body": _plain(body),
            "actions": _plain(actions), "hints": _plain(hints),
            "expire_timeout": _plain(expire_timeout), "id": self.next_id,
        })
        return dbus.UInt32(self.next_id)

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("zt-notifications", "zentrova-tests", "1.0", "1.2")

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        pass


class FileManager(dbus.service.Object):
    IFACE = "org.freedesktop.FileManager1"

    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.log = log

    def _record(self, method, uris, startup_id):
        _append(self.log, {"method": method, "uris": _plain(uris), "startup_id": _plain(startup_id)})

    @dbus.service.method(IFACE, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        self._record("ShowItems", uris, startup_id)

    @dbus.service.method(IFACE, in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):
        self._record("ShowFolders", uris, startup_id)

    @dbus.service.method(IFACE, in_signature="ass", out_signature="")
    def ShowItemProperties(self, uris, startup_id):
        self._record("ShowItemProperties", uris, startup_id)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--notifications", required=True)
    ap.add_argument("--file-manager", required=True)
    args = ap.parse_args()
    for path in (args.notifications, args.file_manager):
        open(path, "a").close()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = [
        dbus.service.BusName("org.freedesktop.Notifications", bus, do_not_queue=True),
        dbus.service.BusName("org.freedesktop.FileManager1", bus, do_not_queue=True),
        Notifications(bus, args.notifications),
        FileManager(bus, args.file_manager),
    ]
    print("standins ready", flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del keep
    return 0


if __name__ == "__main__":
    sys.exit(main())
