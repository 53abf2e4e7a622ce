"""A private X server (Xvfb) with a real EWMH window manager (openbox), and
the window queries and actions that the tests use, all through X tools."""

import dataclasses
import os
import re
import select
import time

from . import procs

SCREEN_W, SCREEN_H = 1920, 1080

# openbox's defaults, except that a new window is not focused on its own:
# focus then moves only when a program asks for it (or the user acts).
_OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>no</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
"""


def _tool_env(display):
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "XAUTHORITY")}
    env.update(DISPLAY=display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    return env


def _decode_xprop_string(s):
    """xprop escapes some bytes as backslash sequences (octal for non-ASCII
    when it doubts the locale); this gives back the UTF-8 text."""
    if "\\" not in s:
        return s
    raw = bytearray()
    b = s.encode("utf-8")
    i = 0
    while i < len(b):
        if b[i] == 0x5C and re.fullmatch(rb"[0-7]{3}", b[i + 1:i + 4]):
            raw.append(int(b[i + 1:i + 4], 8))
            i += 4
        elif b[i] == 0x5C and i + 1 < len(b):
            raw.append(b[i + 1])
            i += 2
        else:
            raw.append(b[i])
            i += 1
    return raw.decode("utf-8", "replace")


@dataclasses.dataclass
class Win:
    id: int
    title: str
    wm_class: tuple
    viewable: bool          # mapped, with all its ancestors (the WM frame) mapped
    wm_state: str           # "Normal", "Iconic", "Withdrawn" or "" (never managed)
    net_state: frozenset    # _NET_WM_STATE atoms, e.g. "_NET_WM_STATE_ABOVE"
    frame: tuple            # _NET_FRAME_EXTENTS: left, right, top, bottom
    motif: tuple            # _MOTIF_WM_HINTS values
    min_size: tuple         # WM_NORMAL_HINTS program minimum size, or None
    max_size: tuple
    pid: int
    x: int                  # absolute position and size of the client window
    y: int
    w: int
    h: int

    @property
    def hex(self):
        return hex(self.id)

    @property
    def outer(self):
        """Client rectangle grown by the WM frame: x, y, w, h."""
        l, r, t, b = self.frame or (0, 0, 0, 0)
        return self.x - l, self.y - t, self.w + l + r, self.h + t + b

    @property
    def center(self):
        x, y, w, h = self.outer
        return x + w / 2, y + h / 2

    @property
    def undecorated(self):
        """Motif hints ask for no decorations and the WM draws no frame."""
        motif_none = len(self.motif) >= 3 and (self.motif[0] & 2) and self.motif[2] == 0
        return bool(motif_none) and tuple(self.frame or (0, 0, 0, 0)) == (0, 0, 0, 0)

    @property
    def above(self):
        return "_NET_WM_STATE_ABOVE" in self.net_state

    @property
    def maximized(self):
        return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= self.net_state

    @property
    def hidden(self):
        return "_NET_WM_STATE_HIDDEN" in self.net_state or self.wm_state == "Iconic"


class XSession:
    """Xvfb on a display number it picks itself (-displayfd), plus openbox."""

    def __init__(self, logdir, width=SCREEN_W, height=SCREEN_H):
        self.logdir = logdir
        self.xvfb = None
        self.wm = None
        self.display = None
        self.width, self.height = width, height

    def start(self):
        rfd, wfd = os.pipe()
        log = open(os.path.join(self.logdir, "xvfb.log"), "wb")
        try:
            self.xvfb = procs.Proc(
                ["Xvfb", "-displayfd", str(wfd), "-screen", "0", f"{self.width}x{self.height}x24",
                 "-nolisten", "tcp", "-noreset"],
                stdout=log, stderr=log, pass_fds=(wfd,))
        finally:
            os.close(wfd)
            log.close()
        try:
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([rfd], [], [], left)[0]:
                    raise procs.Timeout("Xvfb did not report its display within 20s")
                chunk = os.read(rfd, 16)
                if not chunk:
                    raise RuntimeError("Xvfb exited before reporting its display: "
                                       + self._log("xvfb.log"))
                number += chunk
        finally:
            os.close(rfd)
        self.display = ":" + number.decode().strip()
        self.env = _tool_env(self.display)

        rc = os.path.join(self.logdir, "openbox-rc.xml")
        with open(rc, "w") as f:
            f.write(_OPENBOX_RC)
        wm_log = open(os.path.join(self.logdir, "openbox.log"), "wb")
        self.wm = procs.Proc(["openbox", "--sm-disable", "--config-file", rc], env=self._wm_env(),
                             stdout=wm_log, stderr=wm_log)
        wm_log.close()
        procs.wait_for(self._wm_ready, 20, "openbox to manage the screen", interval=0.1)
        return self

    def _wm_env(self):
        env = dict(self.env)
        # Keep openbox away from the caller's own settings.
        env["HOME"] = self.logdir
        env["XDG_CONFIG_HOME"] = os.path.join(self.logdir, "wm-config")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return env

    def _wm_ready(self):
        if not self.wm.alive():
            raise RuntimeError("openbox exited: " + self._log("openbox.log"))
        out = self.xprop_root("_NET_SUPPORTING_WM_CHECK")
        return "window id #" in out

    def _log(self, name):
        try:
            with open(os.path.join(self.logdir, name), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def stop(self):
        for p in (self.wm, self.xvfb):
            if p:
                p.stop(grace=3)

    # --- tools -----------------------------------------------------------

    def tool(self, *argv, check=True, timeout=20):
        return procs.run(list(argv), env=self.env, check=check, timeout=timeout)

    def xprop_root(self, *props):
        return self.tool("xprop", "-root", *props, check=False).stdout

    def screenshot(self, path, window="root"):
        self.tool("import", "-window", str(window), path, timeout=30)
        return path

    def grab(self, window="root"):
        """The screen (or a window) as an Image."""
        cp = procs.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], env=self.env, text=False, timeout=30)
        return Image.from_ppm(cp.stdout)

    # --- queries ---------------------------------------------------------

    def client_ids(self, classname="zentrova"):
        """Every X window (mapped or not) whose WM_CLASS instance is `classname`."""
        cp = self.tool("xdotool", "search", "--classname", f"^{classname}$", check=False)
        return [int(x) for x in cp.stdout.split()]

    def info(self, wid):
        """A snapshot of one window, or None when it no longer exists."""
        xi = self.tool("xwininfo", "-id", str(wid), check=False)
        if xi.returncode != 0:
            return None
        geo = {}
        for key, pat in (("x", r"Absolute upper-left X:\s+(-?\d+)"),
                         ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                         ("w", r"Width:\s+(\d+)"), ("h", r"Height:\s+(\d+)")):
            m = re.search(pat, xi.stdout)
            geo[key] = int(m.group(1)) if m else 0
        viewable = "Map State: IsViewable" in xi.stdout
        pr = self.tool("xprop", "-id", str(wid), "WM_NAME", "_NET_WM_NAME", "WM_CLASS", "_NET_WM_STATE",
                       "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS", "_NET_WM_PID",
                       "WM_STATE", check=False)
        if pr.returncode != 0:
            return None
        p = _parse_xprop(pr.stdout)
        title = p.get("_NET_WM_NAME") or p.get("WM_NAME") or ""
        return Win(
            id=wid, title=title, wm_class=tuple(_strings(p.get("WM_CLASS", ""))), viewable=viewable,
            wm_state=p.get("WM_STATE.window state", ""),
            net_state=frozenset(a.strip() for a in p.get("_NET_WM_STATE", "").split(",") if a.strip()),
            frame=tuple(_ints(p.get("_NET_FRAME_EXTENTS", ""))),
            motif=tuple(_ints(p.get("_MOTIF_WM_HINTS", ""))),
            min_size=_size(p.get("WM_NORMAL_HINTS.program specified minimum size")),
            max_size=_size(p.get("WM_NORMAL_HINTS.program specified maximum size")),
            pid=(_ints(p.get("_NET_WM_PID", "")) or [0])[0], **geo)

    def windows(self, title=None, classname="zentrova"):
        out = []
        for wid in self.client_ids(classname):
            w = self.info(wid)
            if w and (title is None or w.title == title):
                out.append(w)
        return out

    def shown(self, title):
        """Viewable windows with this exact title."""
        return [w for w in self.windows(title) if w.viewable]

    def one_shown(self, title):
        """The single viewable window with this title, or None; fails on more than one."""
        ws = self.shown(title)
        assert len(ws) <= 1, f"{len(ws)} viewable windows titled {title!r}: {ws}"
        return ws[0] if ws else None

    def active_id(self):
        m = re.search(r"window id # (0x[0-9a-f]+)", self.xprop_root("_NET_ACTIVE_WINDOW"))
        return int(m.group(1), 16) if m else 0

    def managed_ids(self):
        """_NET_CLIENT_LIST: the windows that the WM manages (iconified ones too)."""
        out = self.xprop_root("_NET_CLIENT_LIST")
        return [int(x, 16) for x in re.findall(r"0x[0-9a-f]+", out)]

    # --- actions ---------------------------------------------------------

    def close(self, wid):
        """A polite close: the WM sends WM_DELETE_WINDOW."""
        self.tool("wmctrl", "-i", "-c", hex(wid))

    def minimize(self, wid):
        self.tool("xdotool", "windowminimize", str(wid))

    def maximize(self, wid):
        self.tool("wmctrl", "-i", "-r", hex(wid), "-b", "add,maximized_vert,maximized_horz")

    def move_resize(self, wid, x, y, w, h):
        """_NET_MOVERESIZE_WINDOW through the WM; sizes are the client's."""
        self.tool("wmctrl", "-i", "-r", hex(wid), "-e", f"0,{x},{y},{w},{h}")

    def activate(self, wid):
        self.tool("xdotool", "windowactivate", "--sync", str(wid), check=False)

    def key(self, wid, keys):
        self.tool("xdotool", "key", "--window", str(wid), "--clearmodifiers", keys)


def _parse_xprop(text):
    """Maps 'NAME' to its value text and 'NAME.field' to indented sub-fields."""
    out = {}
    current = None
    for line in text.splitlines():
        if line.startswith(("\t", " ")) and current:
            k, _, v = line.strip().partition(":")
            out[f"{current}.{k.strip()}"] = v.strip()
            continue
        if "not found" in line or "no such atom" in line:
            current = None
            continue
        m = re.match(r"^([A-Z_0-9]+)(?:\(([^)]*)\))?\s*(=|:)\s*(.*)$", line)
        if not m:
            current = None
            continue
        current = m.group(1)
        value = m.group(4)
        if m.group(3) == "=":
            if m.group(2) in ("UTF8_STRING", "STRING", "COMPOUND_TEXT") and m.group(1) != "WM_CLASS":
                value = _decode_xprop_string(value.strip()[1:-1] if value.strip().startswith('"') else value)
            out[current] = value
        else:
            out[current] = value
    return out


def _strings(value):
    return [_decode_xprop_string(s) for s in re.findall(r'"((?:[^"\\]|\\.)*)"', value)]


def _ints(value):
    return [int(x, 0) for x in re.findall(r"0x[0-9a-fA-F]+|-?\d+", value)]


def _size(value):
    if not value:
        return None
    m = re.match(r"(\d+) by (\d+)", value)
    return (int(m.group(1)), int(m.group(2))) if m else None


class Image:
    """An RGB image from a binary PPM, enough to look at colours."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, blob):
        fields = []
        pos = 0
        while len(fields) < 4:
            while blob[pos:pos + 1].isspace():
                pos += 1
            if blob[pos:pos + 1] == b"#":
                pos = blob.index(b"\n", pos) + 1
                continue
            end = pos
            while not blob[end:end + 1].isspace():
                end += 1
            fields.append(blob[pos:end])
            pos = end
        magic, w, h, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
        if magic != b"P6" or maxval != 255:
            raise ValueError(f"unexpected PPM header {fields}")
        pos += 1
        return cls(w, h, blob[pos:pos + w * h * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])
