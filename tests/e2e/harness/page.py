"""The demo's probe page (/prova/sonda) seen from a test: wait for a document to
be ready, run JavaScript in it, click its elements with the real mouse, and go
offline or online for real by taking the namespace's default route away."""

import json
import subprocess
import time

from . import demo as demo_mod
from .procs import Timeout, wait_for

SONDA = demo_mod.ORIGIN + "/prova/sonda"


class Doc:
    """One loaded probe document in the main window."""

    def __init__(self, demo, info):
        self.demo = demo
        self.id = info["doc"]
        self.url = info["url"]
        self.epoch = info["epoch"] / 1000.0  # wall time of the document's time origin
        self.start = self.epoch + info["t0"] / 1000.0  # wall time the probe ran, just after the page script

    def eval(self, js, timeout=10):
        """Runs js (an expression; a promise is awaited) in the page; returns its JSON value."""
        cid = self.demo.json("POST", "/__comandi", {"js": js, "doc": self.id})["id"]

        def answer():
            for o in self.demo.observations():
                b = o["body"]
                if isinstance(b, dict) and b.get("risposta") == cid:
                    return b
            return None
        out = wait_for(answer, timeout, f"the page to run {js[:60]!r}", interval=0.05)
        if not out["ok"]:
            raise AssertionError(f"page error for {js[:80]!r}: {out['errore']}")
        return out["valore"]

    def state(self, expr):
        """A JSON snapshot of a page expression."""
        return self.eval(f"JSON.parse(JSON.stringify({expr}))")

    def wait(self, expr, timeout=10, what=None):
        """Polls a page expression until it is truthy; returns its value."""
        return wait_for(lambda: self.state(expr), timeout, what or expr, interval=0.1)


def ready_docs(demo):
    return [o for o in demo.observations() if isinstance(o["body"], dict) and o["body"].get("sonda") == "pronta"]


def wait_doc(demo, match=lambda url: True, after=None, timeout=25):
    """The newest probe document whose URL passes match, announced after wall time `after`."""
    def find():
        for o in reversed(ready_docs(demo)):
            if (after is None or o["t"] >= after) and match(o["body"]["url"]):
                return o["body"]
        return None
    return Doc(demo, wait_for(find, timeout, "a probe page to be ready", interval=0.1))


def navigate(doc, url, match=None, timeout=25):
    """Sends the page to url (by assignment, as the page itself would) and waits for the new document."""
    since = time.time()
    doc.demo.json("POST", "/__comandi", {"js": f"location.href = {json.dumps(url)}", "doc": doc.id})
    return wait_doc(doc.demo, match or (lambda u: u == url), after=since, timeout=timeout)


class Mouse:
    """Real pointer events through X, aimed at page elements."""

    def __init__(self, desktop, win):
        self.x = desktop.x
        self.win = win

    def _move(self, sx, sy):
        self.x.tool("xdotool", "mousemove", "--sync", str(int(sx)), str(int(sy)))

    def viewport(self, doc):
        """Screen position of the page's viewport, from where a real move lands in the page."""
        w = self.x.info(self.win.id)
        cx, cy = w.x + w.w // 2, w.y + w.h // 2
        doc.eval("window.__sonda.schermo = null")
        for dx in (0, 3, 6, 9):
            self._move(cx + dx, cy + dx)
            try:
                return wait_for(lambda: doc.state("window.__sonda.schermo"), 1.5, "a mouse move in the page")
            except Timeout:
                continue
        raise Timeout("real mouse moves never reached the page")

    def click(self, doc, selector):
        rect = doc.state(f"(function () {{ var r = document.querySelector({json.dumps(selector)})"
                         ".getBoundingClientRect(); return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()")
        origin = self.viewport(doc)
        self._move(origin["x"] + rect["x"], origin["y"] + rect["y"])
        self.x.tool("xdotool", "click", "1")


def key(desktop, win, keys):
    """A real key press through the X server (XTEST) into the focused window, as a user's
    keyboard would send it; `xdotool key --window` sends synthetic events that GTK drops."""
    desktop.x.activate(win.id)
    wait_for(lambda: desktop.x.active_id() == win.id, 5, "the main window to have the focus")
    desktop.x.tool("xdotool", "key", "--clearmodifiers", keys)


def set_online(online):
    """Adds or removes the namespace's default route: GLib (and so the web engine) then
    reports the network as available or not. Loopback keeps working either way."""
    if online:
        cmds = [["ip", "route", "replace", "default", "dev", "lo"]]
    else:
        cmds = [["ip", "route", "del", "default"], ["ip", "-6", "route", "del", "default"]]
    for cmd in cmds:
        subprocess.run(cmd, capture_output=True, timeout=10)
    if online:
        subprocess.run(["ip", "-6", "route", "replace", "default", "dev", "lo"], capture_output=True, timeout=10)


def default_route():
    out = subprocess.run(["ip", "route", "show", "default"], capture_output=True, text=True, timeout=10).stdout
    return bool(out.strip())
