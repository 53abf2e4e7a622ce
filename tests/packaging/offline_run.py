"""Starts an unpacked zentrova in a network namespace of its own, under a private Xvfb and
session bus, and reports what its main window shows as JSON on stdout.

Usage: offline_run.py ROOT WORKDIR [TIMEOUT]. Run it through `unshare --net`: it refuses to
start the program while any outside address can be reached."""

import codecs
import errno
import json
import os
import re
import socket
import subprocess
import sys
import time

MAIN_TITLE = "Zentrova — Analisi Tattica Video"
ORANGE = (249, 115, 22)         # header bar, #F97316
OFFLINE_NAVY = (27, 55, 104)    # the offline page's tile and logo, #1b3768


def near(p, rgb, tol=16):
    return all(abs(a - b) <= tol for a, b in zip(p, rgb))


def isolated():
    """True when nothing outside can be reached (no route to a public address)."""
    for family, addr in ((socket.AF_INET, ("1.1.1.1", 443)), (socket.AF_INET6, ("2606:4700::1111", 443))):
        s = socket.socket(family, socket.SOCK_STREAM)
        s.settimeout(2)
        try:
            s.connect(addr)
            return False
        except OSError as e:
            if e.errno not in (errno.ENETUNREACH, errno.EHOSTUNREACH, errno.EADDRNOTAVAIL):
                return False
        finally:
            s.close()
    return True


def read_ppm(blob):
    """(width, height, rgb bytes) of a binary PPM."""
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", blob)
    if not m:
        raise ValueError("not an 8-bit binary PPM")
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, blob[m.end():m.end() + w * h * 3]


def decode_xprop(raw):
    # xprop escapes non-ASCII bytes as octal in some locales.
    return codecs.escape_decode(raw)[0].decode("utf-8", "replace")


class Session:
    def __init__(self, work):
        self.work = work
        self.procs = []
        self.env = {}

    def start(self):
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=self._log("xvfb"))
        self.procs.append(xvfb)
        os.close(w)
        with os.fdopen(r) as f:
            display = f.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        bus = os.path.join(self.work, "bus")
        dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=unix:path=" + bus, "--print-address=1"],
                                stdout=subprocess.PIPE, stderr=self._log("dbus"), text=True)
        self.procs.append(dbus)
        address = dbus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "runtime")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": ":" + display,
            "DBUS_SESSION_BUS_ADDRESS": address,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        }

    def _log(self, name):
        return open(os.path.join(self.work, name + ".log"), "wb")

    def tool(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=20).stdout

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def window_info(s, wid):
    raw = s.tool("xprop", "-id", wid, "-notype", "-f", "_NET_WM_ICON", "32c",
                 "_NET_WM_NAME", "WM_CLASS", "_NET_WM_ICON")
    title = re.search(rb'^_NET_WM_NAME = "(.*)"$', raw, re.M)
    props = raw.decode("utf-8", "replace")
    wm_class = re.findall(r'"([^"]*)"', (re.search(r"^WM_CLASS = (.*)$", props, re.M) or [None, ""])[1])
    icon = re.search(r"^_NET_WM_ICON = (.*)$", props, re.M)
    info = s.tool("xwininfo", "-id", wid).decode()
    geo = {k: int(re.search(rf"{k}:\s+(-?\d+)", info).group(1))
           for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    return {
        "id": wid,
        "title": decode_xprop(title.group(1)) if title else None,
        "wm_class": wm_class,
        "icon": [int(v) for v in icon.group(1).split(",")] if icon else [],
        "viewable": "IsViewable" in info,
        "x": geo["Absolute upper-left X"], "y": geo["Absolute upper-left Y"],
        "w": geo["Width"], "h": geo["Height"],
    }


def look(s, win, shot):
    """Rows of orange header at the window's top, and offline-navy pixels below them."""
    blob = s.tool("import", "-window", "root", "-depth", "8", "ppm:-")
    with open(shot, "wb") as f:
        f.write(blob)
    w, h, px = read_ppm(blob)

    def pixel(x, y):
        i = (y * w + x) * 3
        return px[i], px[i + 1], px[i + 2]

    x0, x1 = max(0, win["x"]), min(w, win["x"] + win["w"])
    y0, y1 = max(0, win["y"]), min(h, win["y"] + win["h"])
    header = 0
    for y in range(y0, min(y1, y0 + 120)):
        row = sum(near(pixel(x, y), ORANGE) for x in range(x0, x1, 4))
        if row > 0.5 * len(range(x0, x1, 4)):
            header = y + 1 - y0
    navy = sum(near(pixel(x, y), OFFLINE_NAVY)
               for y in range(y0 + header, y1, 2) for x in range(x0, x1, 2)) * 4
    return {"header_rows": header, "navy_pixels": navy}


def main():
    root, work = sys.argv[1], sys.argv[2]
    timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 60
    report = {"isolated": isolated(), "windows": [], "look": None}
    if not report["isolated"]:
        print(json.dumps(report))
        return
    s = Session(work)
    try:
        s.start()
        exe = os.path.join(root, "usr", "bin", "zentrova")
        prog = subprocess.Popen([exe], env=s.env, cwd=s.env["HOME"],
                                stdout=s._log("program.out"), stderr=s._log("program.err"))
        s.procs.append(prog)
        deadline = time.time() + timeout
        shot = os.path.join(work, "screen.ppm")
        while time.time() < deadline and prog.poll() is None:
            ids = s.tool("xdotool", "search", "--class", "Zentrova").decode().split()
            report["windows"] = [window_info(s, wid) for wid in ids]
            mains = [w for w in report["windows"] if w["title"] == MAIN_TITLE and w["viewable"]]
            if mains:
                report["look"] = look(s, mains[0], shot)
                if report["look"]["header_rows"] and report["look"]["navy_pixels"] > 2000:
                    break
            time.sleep(0.5)
        report["exit_code"] = prog.poll()
        report["screenshot"] = shot if os.path.exists(shot) else None
    finally:
        s.stop()
    with open(os.path.join(work, "program.err.log"), errors="replace") as f:
        report["stderr"] = f.read()[-4000:]
    print(json.dumps(report))


if __name__ == "__main__":
    main()
