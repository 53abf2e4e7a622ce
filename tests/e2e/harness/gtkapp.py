"""The running program's application actions and menu model, as GtkApplication
exports them on the session bus (org.gtk.Actions, org.gtk.Menus)."""

import dbus

BUNDLE_ID = "localhost.zentrova.desktop"
OBJECT_PATH = "/" + BUNDLE_ID.replace(".", "/")


class App:
    def __init__(self, address):
        self.bus = dbus.bus.BusConnection(address)

    def close(self):
        self.bus.close()

    def activate(self, action, target=None):
        """Activates app.<action>, with a string target for the menu's command items."""
        obj = self.bus.get_object(BUNDLE_ID, OBJECT_PATH)
        params = [dbus.String(target, variant_level=1)] if target is not None else []
        obj.Activate(action, dbus.Array(params, signature="v"), dbus.Dictionary({}, signature="sv"),
                     dbus_interface="org.gtk.Actions")

    def actions(self):
        obj = self.bus.get_object(BUNDLE_ID, OBJECT_PATH)
        return [str(a) for a in obj.List(dbus_interface="org.gtk.Actions")]

    def menubar(self):
        """The menu bar as [(title, [item or None for a separator])]; an item is a dict
        with label, action, target and accel."""
        obj = self.bus.get_object(BUNDLE_ID, OBJECT_PATH + "/menus/menubar")
        menus = {}
        pending, seen = [0], set()
        while pending:
            groups = [g for g in pending if g not in seen]
            pending = []
            if not groups:
                break
            seen.update(groups)
            for group, menu, items in obj.Start(dbus.Array(groups, signature="u"),
                                                dbus_interface="org.gtk.Menus"):
                menus[(int(group), int(menu))] = [dict(i) for i in items]
                for i in items:
                    for key in (":section", ":submenu"):
                        if key in i:
                            pending.append(int(i[key][0]))
        obj.End(dbus.Array(sorted(seen), signature="u"), dbus_interface="org.gtk.Menus")

        def flatten(key):
            out = []
            sections = menus.get(key, [])
            for n, item in enumerate(sections):
                if ":section" in item:
                    if n > 0:
                        out.append(None)
                    out.extend(flatten(tuple(int(v) for v in item[":section"])))
                else:
                    out.append({"label": str(item.get("label", "")), "action": str(item.get("action", "")),
                                "target": str(item["target"]) if "target" in item else None,
                                "accel": str(item["accel"]) if "accel" in item else None})
            return out

        bar = []
        for item in menus[(0, 0)]:
            if ":submenu" in item:
                bar.append((str(item["label"]), flatten(tuple(int(v) for v in item[":submenu"]))))
        return bar
