"""Start-up time and memory: Zentrova desktop against WebKitGTK's MiniBrowser.

Meant to run through bench/startup, inside private namespaces. Both programs
load the demo service's dashboard on a private Xvfb with openbox and a private
session bus; each run has its own fresh home and XDG folders, so WebKit's
caches start cold. The GStreamer plugin registry is built once up front and
shared (--gst-cold: each run rebuilds it, which only MiniBrowser does at start).

Ready moments, both taken from X events:
  zentrova     its main window becomes viewable (it is shown on load finished);
  MiniBrowser  its window is viewable and titled with the page's <title>.
Memory is summed over the process and all its descendants (web, network
processes...) at that moment, from /proc/PID/smaps_rollup, and again --settle
seconds later, with the tree's distinct physical pages too.
"""

import argparse
import array
import ctypes
import ctypes.util
import html
import http.client
import json
import os
import re
import select
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
PORT = 8443
ORIGIN = f"https://zentrova.localhost:{PORT}"
DASHBOARD = ORIGIN + "/dashboard"
MAIN_TITLE = "Zentrova — Analisi Tattica Video"
SCREEN = "1920x1080x24"
# Our main window's inner size. MiniBrowser has no geometry option: openbox
# sizes its window so that, under its 38 px toolbar, the web view is the same.
VIEW_W, VIEW_H = 1280, 832
MINIBROWSER_TOOLBAR_H = 38

OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <placement><policy>Smart</policy><center>yes</center></placement>
  <desktops><number>1</number></desktops>
  <applications>
    <application class="MiniBrowser" type="normal">
      <size><width>%d</width><height>%d</height></size>
      <position force="yes"><x>center</x><y>center</y></position>
    </application>
  </applications>
</openbox_config>
""" % (VIEW_W, VIEW_H + MINIBROWSER_TOOLBAR_H)


class Failed(Exception):
    pass


def install_stop_signals():
    """unshare leaves SIGINT ignored in its child; Ctrl+C has to reach us. The first
    signal stops the runs (raises Stop), later ones would only disturb the clean-up."""
    def interrupted(signum, frame):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        raise Stop()
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, interrupted)


class Stop(BaseException):
    """Ctrl+C, SIGTERM or SIGHUP."""


def deadline_after(seconds):
    return time.monotonic() + seconds


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# --- processes ------------------------------------------------------------

def spawn(argv, env=None, logfile=None, **kw):
    """A child in its own session, so a Ctrl+C on the terminal reaches only us."""
    out = open(logfile, "ab") if logfile else subprocess.DEVNULL
    try:
        return subprocess.Popen(argv, env=env, cwd=REPO, stdin=subprocess.DEVNULL, stdout=kw.pop("stdout", out),
                                stderr=out, start_new_session=True, **kw)
    except OSError as e:
        raise Failed(f"cannot start {argv[0]}: {e}")
    finally:
        if logfile:
            out.close()


def parent_map(zombies=False):
    """pid -> ppid for every live process (and the unreaped dead, on request)."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(b")") + 2:].split()
        if zombies or fields[0] != b"Z":
            out[int(name)] = int(fields[1])
    return out


def tree(root):
    """root and all its live descendants."""
    parents = parent_map()
    if root not in parents:
        return []
    children = {}
    for pid, ppid in parents.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, ()))
    return found


TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")


def cpu_ms(pids):
    """CPU time (user + system) used so far by pids and their reaped children."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(b")") + 2:].split()
        total += sum(int(v) for v in fields[11:15])  # utime stime cutime cstime
    return total * TICK_MS


def memory(pids):
    """Sums of PSS and RSS in KiB, and the processes counted (with USS each)."""
    pss = rss = 0
    procs = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                rollup = f.read()
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
        except OSError:
            continue  # gone meanwhile
        field = {k: int(v) for k, v in re.findall(r"^(\w+):\s+(\d+) kB", rollup, re.M)}
        if "Pss" not in field:
            continue  # a zombie
        pss += field["Pss"]
        rss += field["Rss"]
        procs.append({"pid": pid, "name": comm, "pss_kib": field["Pss"], "rss_kib": field["Rss"],
                      "uss_kib": field["Private_Clean"] + field["Private_Dirty"]})
    return pss, rss, procs


PFN_MASK = (1 << 55) - 1
PRESENT = 1 << 63


def distinct_kib(pids):
    """Physical pages mapped by any of pids, each counted once, in KiB.

    Unlike PSS it does not depend on what else runs on the machine. Needs the
    page frame numbers in /proc/PID/pagemap, which only real root sees: None
    otherwise.
    """
    page = os.sysconf("SC_PAGE_SIZE")
    seen = set()
    for pid in pids:
        ranges = []
        try:
            with open(f"/proc/{pid}/smaps") as f:
                vma = None
                for line in f:
                    m = re.match(r"([0-9a-f]+)-([0-9a-f]+) ", line)
                    if m:
                        vma = (int(m.group(1), 16) // page, int(m.group(2), 16) // page)
                    elif line.startswith("Rss:") and vma and line.split()[1] != "0":
                        ranges.append(vma)
            with open(f"/proc/{pid}/pagemap", "rb", buffering=0) as pm:
                for first, end in ranges:
                    # WebKit reserves tens of GiB it barely touches: read in
                    # chunks and skip the empty ones at C speed.
                    for at in range(first, end, 1 << 20):
                        pm.seek(at * 8)
                        chunk = pm.read(min(end - at, 1 << 20) * 8)
                        if chunk.strip(b"\0"):
                            seen.update(array.array("Q", chunk))
        except OSError:
            continue  # gone meanwhile
    frames = {e & PFN_MASK for e in seen if e & PRESENT}
    if not frames or frames == {0}:
        return None
    frames.discard(0)
    return len(frames) * page // 1024


def reap():
    """Collects any exited child, ours or orphaned onto us (we are PID 1)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def kill_tree(proc, grace=3.0, limit=10.0):
    """Stops proc and all its descendants; True once every one of them is gone."""
    if proc is None:
        return True
    pids = tree(proc.pid)
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, limit)):
        pids = sorted(set(pids) | set(tree(proc.pid)))
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        end = deadline_after(wait)
        while time.monotonic() < end:
            proc.poll()
            reap()
            # Orphans end up as our zombies (we are PID 1): gone once reaped.
            present = parent_map(zombies=True)
            pids = [p for p in pids if p in present]
            if not pids and proc.returncode is not None:
                return True
            time.sleep(0.05)
    return False


# --- X --------------------------------------------------------------------

class _XAny(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong)]


class _XCreate(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("any", _XAny), ("create", _XCreate), ("pad", ctypes.c_long * 24)]


class _XAttrs(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


CREATE_NOTIFY, DESTROY_NOTIFY = 16, 17
STRUCTURE_NOTIFY, SUBSTRUCTURE_NOTIFY, PROPERTY_CHANGE = 1 << 17, 1 << 19, 1 << 22
IS_VIEWABLE = 2

_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# Windows vanish under our feet; their errors are expected and ignored.
_ignore_errors = _ERROR_HANDLER(lambda display, error: 0)


class XWatch:
    """Follows top-level windows through X events, without polling tools.

    Top-levels are created as children of the root (reported by
    SubstructureNotify on it), then each is watched for its own map state and
    title changes; the WM frame's mapping shows up on the root too.
    """

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XAttrs)]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler(_ignore_errors)
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failed(f"cannot open X display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.fd = x.XConnectionNumber(self.dpy)
        self.net_wm_name = x.XInternAtom(self.dpy, b"_NET_WM_NAME", 0)
        self.wm_name = x.XInternAtom(self.dpy, b"WM_NAME", 0)
        self.windows = set()
        x.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY)
        x.XSync(self.dpy, 0)

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def reset(self):
        """Forgets the windows seen so far (those of an earlier run)."""
        self._drain()
        self.windows.clear()

    def _drain(self):
        ev = _XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(ev))
            if ev.type == CREATE_NOTIFY and ev.create.parent == self.root:
                w = ev.create.window
                self.windows.add(w)
                self.x.XSelectInput(self.dpy, w, STRUCTURE_NOTIFY | PROPERTY_CHANGE)
            elif ev.type == DESTROY_NOTIFY:
                self.windows.discard(ev.create.window)  # same layout: event, window
        self.x.XFlush(self.dpy)

    def title(self, w):
        for prop in (self.net_wm_name, self.wm_name):
            actual, fmt = ctypes.c_ulong(), ctypes.c_int()
            n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
            status = self.x.XGetWindowProperty(self.dpy, w, prop, 0, 4096, 0, 0, ctypes.byref(actual),
                                               ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after),
                                               ctypes.byref(data))
            if status != 0:
                return None
            try:
                if data.value and fmt.value == 8 and n.value:
                    return ctypes.string_at(data.value, n.value).decode("utf-8", "replace")
            finally:
                if data.value:
                    self.x.XFree(data)
        return None

    def viewable(self, w):
        attrs = _XAttrs()
        return bool(self.x.XGetWindowAttributes(self.dpy, w, ctypes.byref(attrs))) and \
            attrs.map_state == IS_VIEWABLE

    def wait_viewable(self, title, deadline, alive):
        """Waits for a viewable top-level titled `title`; the monotonic time it was seen.

        alive() is checked between events, so an early exit fails at once.
        """
        while True:
            self._drain()
            for w in list(self.windows):
                if self.title(w) == title and self.viewable(w):
                    return time.monotonic(), w
            if not alive():
                raise Failed("the program exited before its window was shown")
            left = deadline - time.monotonic()
            if left <= 0:
                seen = sorted(filter(None, (self.title(w) for w in self.windows)))
                raise Failed(f"no viewable window titled {title!r} in time (titles seen: {seen})")
            select.select([self.fd], [], [], min(left, 0.2))


class XServer:
    xvfb = wm = display = None

    def start(self, workdir, timeout):
        rfd, wfd = os.pipe()
        try:
            self.xvfb = spawn(["Xvfb", "-displayfd", str(wfd), "-screen", "0", SCREEN, "-nolisten", "tcp",
                               "-noreset"], logfile=os.path.join(workdir, "xvfb.log"), pass_fds=(wfd,))
        finally:
            os.close(wfd)
        number = b""
        end = deadline_after(timeout)
        try:
            while not number.endswith(b"\n"):
                left = end - time.monotonic()
                if left <= 0 or not select.select([rfd], [], [], left)[0]:
                    raise Failed("Xvfb did not report its display in time")
                chunk = os.read(rfd, 16)
                if not chunk:
                    raise Failed("Xvfb exited at start" + tail(os.path.join(workdir, "xvfb.log")))
                number += chunk
        finally:
            os.close(rfd)
        self.display = ":" + number.decode().strip()

        rc = os.path.join(workdir, "openbox-rc.xml")
        with open(rc, "w") as f:
            f.write(OPENBOX_RC)
        wm_home = os.path.join(workdir, "openbox-home")
        os.makedirs(wm_home)
        env = base_env(self.display, wm_home)
        self.wm = spawn(["openbox", "--sm-disable", "--config-file", rc], env=env,
                        logfile=os.path.join(workdir, "openbox.log"))
        end = deadline_after(timeout)
        while not self._wm_ready(env):
            if self.wm.poll() is not None:
                raise Failed("openbox exited at start" + tail(os.path.join(workdir, "openbox.log")))
            if time.monotonic() > end:
                raise Failed("openbox did not take the screen in time")
            time.sleep(0.1)
        return self

    @staticmethod
    def _wm_ready(env):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                             text=True, timeout=10, start_new_session=True).stdout
        return "window id #" in out

    def stop(self):
        kill_tree(self.wm)
        kill_tree(self.xvfb)


# --- environment ----------------------------------------------------------

def base_env(display, home):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GTK_", "GDK_", "WEBKIT_"))
           and k not in ("XAUTHORITY", "HOME", "DISPLAY", "ZT_BENCH_IN_NAMESPACE")}
    env.update(DISPLAY=display, HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8",
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_STATE_HOME=os.path.join(home, ".local/state"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"))
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def start_bus(env, logfile, timeout):
    """A session bus for one run; its address goes into env."""
    rfd, wfd = os.pipe()
    try:
        bus = spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={wfd}",
                     "--address=unix:path=" + os.path.join(env["XDG_RUNTIME_DIR"], "bus")],
                    env=env, logfile=logfile, pass_fds=(wfd,))
    finally:
        os.close(wfd)
    try:
        addr = b""
        end = deadline_after(timeout)
        while not addr.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([rfd], [], [], left)[0]:
                kill_tree(bus)
                raise Failed("dbus-daemon did not report its address in time")
            chunk = os.read(rfd, 256)
            if not chunk:
                kill_tree(bus)
                raise Failed("dbus-daemon exited at start")
            addr += chunk
    finally:
        os.close(rfd)
    env["DBUS_SESSION_BUS_ADDRESS"] = addr.decode().strip()
    return bus


# --- the demo service -----------------------------------------------------

class Demo:
    proc = None

    def start(self, workdir, cert, key, timeout):
        self.cert = cert
        self.proc = spawn(["/usr/bin/python3", "demo/server.py", "--port", str(PORT), "--cert", cert, "--key", key],
                          logfile=os.path.join(workdir, "demo.log"), stdout=subprocess.PIPE)
        line = b""
        end = deadline_after(timeout)
        fd = self.proc.stdout.fileno()
        while not line.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise Failed("the demo service did not get ready in time")
            chunk = os.read(fd, 256)
            if not chunk:
                raise Failed("the demo service exited at start" + tail(os.path.join(workdir, "demo.log")))
            line += chunk
        if not line.startswith(b"demo ready"):
            raise Failed(f"unexpected line from the demo service: {line!r}")
        return self

    def get(self, path):
        ctx = ssl.create_default_context(cafile=self.cert)
        ctx.check_hostname = False  # we dial 127.0.0.1; the certificate still has to be the dev one
        conn = http.client.HTTPSConnection("127.0.0.1", PORT, context=ctx, timeout=10)
        try:
            conn.request("GET", path, headers={"Host": f"zentrova.localhost:{PORT}"})
            resp = conn.getresponse()
            body = resp.read()
        except (OSError, http.client.HTTPException) as e:
            raise Failed(f"demo service, GET {path}: {e}")
        finally:
            conn.close()
        if resp.status != 200:
            raise Failed(f"demo service, GET {path}: HTTP {resp.status}")
        return body

    def dashboard_loads(self):
        """How many times /dashboard was requested so far."""
        entries = json.loads(self.get("/__requests"))
        return sum(1 for e in entries if e["method"] == "GET" and e["path"].split("?")[0] == "/dashboard")

    def stop(self):
        kill_tree(self.proc)


# --- runs -----------------------------------------------------------------

PROGRAMS = ("zentrova", "MiniBrowser")


def program_env(display, home, shared):
    env = base_env(display, home)
    env.update(shared, WEBKIT_DISABLE_COMPOSITING_MODE="1", GDK_BACKEND="x11")
    return env


def one_run(name, argv, title, xwatch, session, demo, workdir, args, index):
    """Starts a program, waits for it to be ready, measures, stops it."""
    home = tempfile.mkdtemp(prefix=f"{name}-{index}-", dir=workdir)
    env = program_env(session["DISPLAY"], home, session)
    logfile = os.path.join(workdir, f"{name}-{index}.log")
    proc = None
    result = {"program": name, "run": index, "ok": False}
    try:
        before = demo.dashboard_loads()
        xwatch.reset()
        t0 = time.monotonic()
        proc = spawn(argv, env=env, logfile=logfile)
        t1, _ = xwatch.wait_viewable(title, deadline_after(args.timeout), lambda: proc.poll() is None)
        pids = tree(proc.pid)
        cpu = cpu_ms(pids)
        pss, rss, procs = memory(pids)
        result.update(time_ms=(t1 - t0) * 1000, cpu_ms=cpu, pss_kib=pss, rss_kib=rss, processes=procs)
        if demo.dashboard_loads() <= before:
            raise Failed("window shown, but the dashboard was never requested")
        if args.settle > 0:
            time.sleep(max(0.0, t1 + args.settle - time.monotonic()))
            if proc.poll() is not None:
                raise Failed("the program exited after showing its window")
            pids = tree(proc.pid)
            pss, rss, procs = memory(pids)
            result.update(settled_pss_kib=pss, settled_rss_kib=rss, settled_processes=procs,
                          settled_distinct_kib=distinct_kib(pids))
        result["ok"] = True
    except Failed as e:
        result["error"] = str(e) + tail(logfile)
    finally:
        gone = kill_tree(proc)
        reap()
        if not gone:
            result["ok"] = False
            result["error"] = (result.get("error", "") + "; processes outlived SIGKILL").lstrip("; ")
        shutil.rmtree(home, ignore_errors=True)
    return result


def tail(path, lines=12):
    try:
        with open(path, errors="replace") as f:
            last = f.read().splitlines()[-lines:]
    except OSError:
        return ""
    return "".join("\n    | " + l for l in last)


def summarize(results):
    rows = {}
    for name in PROGRAMS:
        ok = [r for r in results if r["program"] == name and r["ok"]]
        total = sum(1 for r in results if r["program"] == name)
        row = {"runs": total, "ok": len(ok)}
        if ok:
            row.update(time_ms=statistics.median(r["time_ms"] for r in ok),
                       cpu_ms=statistics.median(r["cpu_ms"] for r in ok),
                       pss_mib=statistics.median(r["pss_kib"] for r in ok) / 1024,
                       rss_mib=statistics.median(r["rss_kib"] for r in ok) / 1024,
                       processes=statistics.median(len(r["processes"]) for r in ok))
            if all("settled_pss_kib" in r for r in ok):
                row.update(settled_pss_mib=statistics.median(r["settled_pss_kib"] for r in ok) / 1024,
                           settled_rss_mib=statistics.median(r["settled_rss_kib"] for r in ok) / 1024,
                           settled_processes=statistics.median(len(r["settled_processes"]) for r in ok))
            if all(r.get("settled_distinct_kib") for r in ok):
                row["settled_distinct_mib"] = statistics.median(r["settled_distinct_kib"] for r in ok) / 1024
        rows[name] = row
    a, b = rows["zentrova"], rows["MiniBrowser"]
    ratio = {k: a[k] / b[k] for k in ("time_ms", "cpu_ms", "pss_mib", "rss_mib", "settled_pss_mib", "settled_rss_mib",
                                      "settled_distinct_mib")
             if k in a and k in b and b[k]}
    return rows, ratio


def print_table(rows, ratio, settle):
    cols = [("time ms", "time_ms", ".0f"), ("CPU ms", "cpu_ms", ".0f"), ("PSS MiB", "pss_mib", ".1f"),
            ("RSS MiB", "rss_mib", ".1f"), ("procs", "processes", ".0f")]
    if settle > 0:
        cols += [(f"PSS +{settle:g}s", "settled_pss_mib", ".1f"), (f"RSS +{settle:g}s", "settled_rss_mib", ".1f"),
                 (f"Phys +{settle:g}s", "settled_distinct_mib", ".1f")]

    def cell(v, fmt, width):
        return format(format(v, fmt) if v is not None else "-", f">{width}")
    print(f"{'program':<12} {'ok/runs':>7}" + "".join(f" {h:>{max(8, len(h))}}" for h, _, _ in cols))
    for name in PROGRAMS:
        r = rows[name]
        print(f"{name:<12} {str(r['ok']) + '/' + str(r['runs']):>7}"
              + "".join(" " + cell(r.get(k), f, max(8, len(h))) for h, k, f in cols))
    print(f"{'ratio':<12} {'':>7}" + "".join(
        " " + cell(ratio.get(k), ".2f", max(8, len(h))) if not k.endswith("processes") else " " * (max(8, len(h)) + 1)
        for h, k, f in cols).rstrip())
    print("medians; ratio = zentrova / MiniBrowser; time: process start to window shown on the loaded dashboard;")
    print("CPU: user+system time of the process tree by then; Phys: distinct physical pages of the tree")


def build_gst_registry(minibrowser, shared, workdir, timeout):
    """MiniBrowser initialises GStreamer even for --version, which fills the registry."""
    env = program_env(shared["DISPLAY"], os.path.join(workdir, "session"), shared)
    try:
        out = subprocess.run([minibrowser, "--version"], env=env, cwd=REPO, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=timeout + 30, start_new_session=True)
    except subprocess.TimeoutExpired:
        raise Failed("building the GStreamer registry took too long")
    if not os.path.exists(shared["GST_REGISTRY"]):
        raise Failed("MiniBrowser --version left no GStreamer registry: " + out.stderr[-500:])
    return out.stdout.strip() or None


def webkit_version():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "libwebkit2gtk-4.1-0"],
                             capture_output=True, text=True, timeout=10).stdout
        return out.strip() or None
    except (OSError, subprocess.SubprocessError):
        return None


def main():
    ap = argparse.ArgumentParser(prog="bench/startup", description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=5, help="measured runs of each program (default 5)")
    ap.add_argument("--warmup", type=int, default=1,
                    help="unmeasured runs of each program first, to warm the page cache (default 1)")
    ap.add_argument("--timeout", type=float, default=30, help="deadline of every wait, in seconds (default 30)")
    ap.add_argument("--settle", type=float, default=2,
                    help="memory is sampled again this many seconds after the window shows; 0: no (default 2)")
    ap.add_argument("--gst-cold", action="store_true",
                    help="no shared GStreamer registry: each run rebuilds its own")
    ap.add_argument("--program", default=os.path.join("build", "dev", "zentrova"),
                    help="our executable (default build/dev/zentrova)")
    ap.add_argument("--minibrowser", default=MINIBROWSER)
    ap.add_argument("--certs", default=os.path.join("build", "dev", "devcert"),
                    help="folder with the dev cert.pem and key.pem (default build/dev/devcert)")
    ap.add_argument("--json", action="store_true", help="print the results as JSON instead of a table")
    args = ap.parse_args()
    if os.environ.get("ZT_BENCH_IN_NAMESPACE") != "1" or os.getpid() != 1:
        ap.error("run it through bench/startup, which sets up the namespaces")
    if args.runs < 1 or args.warmup < 0:
        ap.error("--runs must be at least 1, --warmup at least 0")

    install_stop_signals()

    program = os.path.abspath(args.program)
    cert, key = (os.path.abspath(os.path.join(args.certs, f)) for f in ("cert.pem", "key.pem"))
    for path in (program, args.minibrowser, cert, key):
        if not os.path.exists(path):
            log(f"bench/startup: missing {path}")
            return 2
    argvs = {"zentrova": [program],
             "MiniBrowser": [args.minibrowser, "--ignore-tls-errors", DASHBOARD]}

    workdir = tempfile.mkdtemp(prefix="zt-bench-")
    xserver = demo = xwatch = bus = None
    results = []
    code = 0
    try:
        xserver = XServer()
        xserver.start(workdir, args.timeout)
        demo = Demo()
        demo.start(workdir, cert, key, args.timeout)
        page = demo.get("/dashboard").decode("utf-8", "replace")
        m = re.search(r"<title>(.*?)</title>", page, re.S)
        if not m:
            raise Failed("the dashboard has no <title>")
        titles = {"zentrova": MAIN_TITLE, "MiniBrowser": html.unescape(m.group(1)).strip()}
        xwatch = XWatch(xserver.display)
        session_home = os.path.join(workdir, "session")
        os.makedirs(session_home)
        session = base_env(xserver.display, session_home)
        bus = start_bus(session, os.path.join(workdir, "bus.log"), args.timeout)
        shared = {"DISPLAY": xserver.display, "DBUS_SESSION_BUS_ADDRESS": session["DBUS_SESSION_BUS_ADDRESS"]}
        if not args.gst_cold:
            shared["GST_REGISTRY"] = os.path.join(workdir, "gst-registry.bin")
            webkit = build_gst_registry(args.minibrowser, shared, workdir, args.timeout)
        else:
            webkit = None

        plan = [(n, i) for i in range(-args.warmup, args.runs) for n in PROGRAMS]
        for name, i in plan:
            label = f"warm-up {i + args.warmup + 1}" if i < 0 else f"run {i + 1}/{args.runs}"
            r = one_run(name, argvs[name], titles[name], xwatch, shared, demo, workdir, args, i)
            if r["ok"]:
                line = (f"{label:>12} {name:<12} {r['time_ms']:5.0f} ms (CPU {r['cpu_ms']:5.0f})  PSS {r['pss_kib'] / 1024:5.1f} MiB  "
                        f"RSS {r['rss_kib'] / 1024:5.1f} MiB  ({len(r['processes'])} processes)")
                if "settled_pss_kib" in r:
                    phys = r["settled_distinct_kib"]
                    line += (f"  +{args.settle:g}s: PSS {r['settled_pss_kib'] / 1024:5.1f}  "
                             f"RSS {r['settled_rss_kib'] / 1024:5.1f}  "
                             f"Phys {phys / 1024 if phys else float('nan'):5.1f}  ({len(r['settled_processes'])})")
                log(line)
            else:
                log(f"{label:>12} {name:<12} FAILED: {r['error']}")
            if i >= 0:
                results.append(r)
    except Failed as e:
        log(f"bench/startup: {e}")
        code = 1
    except Stop:
        log("bench/startup: interrupted")
        code = 130
    finally:
        if xwatch:
            xwatch.close()
        if demo:
            demo.stop()
        kill_tree(bus)
        if xserver:
            xserver.stop()
        reap()
        shutil.rmtree(workdir, ignore_errors=True)

    if code:
        return code
    rows, ratio = summarize(results)
    if args.json:
        json.dump({"dashboard": DASHBOARD, "webkitgtk": webkit or webkit_version(), "runs": results,
                   "shared_gst_registry": not args.gst_cold, "settle_s": args.settle,
                   "median": rows, "ratio": ratio}, sys.stdout, indent=2)
        print()
    else:
        print_table(rows, ratio, args.settle)
    return 0 if all(r["ok"] for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
