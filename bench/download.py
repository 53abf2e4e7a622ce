"""Download throughput and memory: the program's own download of a stored file against curl.

Meant to run through bench/download, inside private namespaces. A small HTTPS
server of our own (the demo service builds stored files in memory and caps them
at 64 MiB) streams a generated file of --size bytes from
https://files.storage.localhost:8443/; its /dashboard is a tiny page that, once
loaded and --settle seconds later, sends the main window to that URL. The
program then downloads the file itself (libcurl, into ~/Downloads) and reveals
it through org.freedesktop.FileManager1.ShowItems, answered here by a stand-in
on the private session bus.

Each run: the program, then `curl -o` of the same URL. Time runs from the
moment the server sees the request to the moment the downloaded file is closed
(inotify IN_CLOSE_WRITE). The program's main process is sampled every 100 ms
(RSS, PSS, anonymous memory from /proc/PID/smaps_rollup) from its start; the
figures cover the download: baseline just before the request, peak until the
file is closed.
"""

import argparse
import ctypes
import json
import os
import random
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import (Failed, Stop, install_stop_signals, XServer, base_env, deadline_after, kill_tree, log,  # noqa: E402
                     reap, spawn, start_bus, tail)

PORT = 8443
FILE_NAME = "bench-download.bin"
FILE_URL = f"https://files.storage.localhost:{PORT}/{FILE_NAME}"
STORAGE_SUFFIX = ".storage.localhost"
BLOCK = 1 << 20  # the body is one generated MiB over and over
SAMPLE_S = 0.1
SHOW_WAIT_S = 10


def pattern():
    return random.Random(20240611).randbytes(BLOCK)


def parse_size(text):
    m = re.fullmatch(r"\s*(\d+(?:\.\d+)?)\s*([kmgt]?)(i?b?)\s*", text, re.I)
    if not m:
        raise argparse.ArgumentTypeError(f"not a size: {text!r} (e.g. 1GiB, 256M, 500MB, 1048576)")
    number, unit, tail_ = m.groups()
    power = "kmgt".find(unit.lower()) + 1 if unit else 0
    base = 1000 if tail_.lower() == "b" and unit else 1024  # MB decimal; M, MiB binary
    size = int(float(number) * base ** power)
    if size < 1:
        raise argparse.ArgumentTypeError("the size must be at least 1 byte")
    return size


def human(size):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale and size % scale == 0:
            return f"{size // scale} {unit}"
    return f"{size} B"


# --- helper processes (run as `download.py _serve ...` / `_filemanager`) ----

def emit(lock, **event):
    with lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def serve(argv):
    """HTTPS on 127.0.0.1 and ::1: stored files on *.storage.localhost, a dashboard elsewhere."""
    import http.server
    import socket
    import socketserver
    import ssl

    ap = argparse.ArgumentParser(prog="download.py _serve")
    ap.add_argument("--port", type=int, default=PORT)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--size", type=int, required=True)
    ap.add_argument("--settle", type=float, default=2)
    ap.add_argument("--redirect", action="store_true")
    args = ap.parse_args(argv)
    lock = threading.Lock()
    block = memoryview(pattern())
    page = ("<!doctype html><html lang=\"it\"><head><meta charset=\"utf-8\"><title>Dashboard</title></head>"
            "<body><p>Dashboard di prova</p><script>addEventListener('load', () => setTimeout(() => "
            f"{{ location.href = {json.dumps(FILE_URL)}; }}, {int(args.settle * 1000)}));</script></body></html>"
            ).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "zt-bench"

        def log_message(self, *a):
            pass

        def do_GET(self):
            self.answer(head=False)

        def do_HEAD(self):
            self.answer(head=True)

        def answer(self, head):
            t = time.monotonic()
            host = (self.headers.get("Host") or "").split(":")[0].lower()
            path = self.path.split("?")[0]
            emit(lock, ev="request", t=t, method=self.command, host=host, path=self.path,
                 ua=self.headers.get("User-Agent", ""))
            if host.endswith(STORAGE_SUFFIX):
                self.send_file(head)
            elif path == "/dashboard" and args.redirect:
                self.reply(302, b"", "text/plain", [("Location", FILE_URL)], head)
            elif path in ("/", "/dashboard"):
                self.reply(200, page, "text/html; charset=utf-8", [], head)
            else:
                self.reply(404, b"not found\n", "text/plain", [], head)

        def reply(self, status, body, ctype, headers, head):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for k, v in headers:
                self.send_header(k, v)
            self.end_headers()
            if not head:
                self.wfile.write(body)

        def send_file(self, head):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(args.size))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if head:
                return
            left = args.size
            try:
                while left:
                    n = min(left, BLOCK)
                    self.connection.sendall(block[:n])
                    left -= n
            except OSError as e:
                self.close_connection = True
                emit(lock, ev="aborted", t=time.monotonic(), path=self.path, sent=args.size - left, error=str(e))
                return
            emit(lock, ev="sent", t=time.monotonic(), path=self.path, bytes=args.size)

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

        def server_bind(self):
            if self.address_family == socket.AF_INET6:
                self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            # Not HTTPServer's: its getfqdn() waits for a DNS server that is not there.
            socketserver.TCPServer.server_bind(self)
            self.server_name, self.server_port = "localhost", self.server_address[1]

        def get_request(self):
            sock, addr = super().get_request()
            # The handshake happens in the handler's thread, on first read.
            return ctx.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

        def handle_error(self, request, client_address):
            pass  # a client hanging up mid-answer is not news

    class Server6(Server):
        address_family = socket.AF_INET6

    servers = [Server(("127.0.0.1", args.port), Handler)]
    try:
        servers.append(Server6(("::1", args.port), Handler))
    except OSError as e:
        print(f"download.py _serve: no ::1 ({e}), IPv4 only", file=sys.stderr, flush=True)
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    emit(lock, ev="ready", t=time.monotonic())
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    return 0


def filemanager(argv):
    """Stand-in for org.freedesktop.FileManager1 on the session bus; reports every call."""
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    lock = threading.Lock()
    iface = "org.freedesktop.FileManager1"

    class FileManager(dbus.service.Object):
        @dbus.service.method(iface, in_signature="ass", out_signature="")
        def ShowItems(self, uris, startup_id):
            emit(lock, ev="ShowItems", t=time.monotonic(), uris=[str(u) for u in uris])

        @dbus.service.method(iface, in_signature="ass", out_signature="")
        def ShowFolders(self, uris, startup_id):
            emit(lock, ev="ShowFolders", t=time.monotonic(), uris=[str(u) for u in uris])

        @dbus.service.method(iface, in_signature="ass", out_signature="")
        def ShowItemProperties(self, uris, startup_id):
            emit(lock, ev="ShowItemProperties", t=time.monotonic(), uris=[str(u) for u in uris])

    manager = FileManager(bus, "/org/freedesktop/FileManager1")
    manager.owned = dbus.service.BusName(iface, bus, do_not_queue=True)  # the name is ours while this lives
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    emit(lock, ev="ready", t=time.monotonic())
    loop.run()
    return 0


# --- the bench side -------------------------------------------------------

class Helper:
    """A helper process that reports events as JSON lines on its stdout."""

    def __init__(self, argv, env, logfile, timeout):
        self.events = []
        self.cond = threading.Condition()
        self.proc = spawn(argv, env=env, logfile=logfile, stdout=subprocess.PIPE)
        self.logfile = logfile
        threading.Thread(target=self._read, daemon=True).start()
        if not self.wait(lambda e: e["ev"] == "ready", 0, deadline_after(timeout)):
            raise Failed(f"{argv[2]} did not get ready in time" + tail(logfile))

    def _read(self):
        for line in self.proc.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            with self.cond:
                self.events.append(event)
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.events)

    def wait(self, match, since, deadline, still=lambda: True):
        """The first event from index since that matches, or None at the deadline."""
        with self.cond:
            while True:
                for e in self.events[since:]:
                    if match(e):
                        return e
                since = len(self.events)
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None or not still():
                    return None
                self.cond.wait(min(left, 0.1))

    def find(self, match, since):
        with self.cond:
            return [e for e in self.events[since:] if match(e)]

    def stop(self):
        kill_tree(self.proc)


IN_CLOSE_WRITE = 0x8
IN_NONBLOCK, IN_CLOEXEC = 0o4000, 0o2000000


class DirWatch:
    """inotify on one folder: when a file in it is closed after writing."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if self.fd < 0:
            raise Failed("inotify_init1: " + os.strerror(ctypes.get_errno()))
        if self.libc.inotify_add_watch(self.fd, folder.encode(), IN_CLOSE_WRITE) < 0:
            os.close(self.fd)
            raise Failed("inotify_add_watch: " + os.strerror(ctypes.get_errno()))

    def wait_closed(self, name, deadline, check):
        """Time the file name was closed; check() is called between waits and may raise."""
        want = name.encode()
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready = select.select([self.fd], [], [], min(left, 0.1))[0]
            t = time.monotonic()
            if ready:
                data = os.read(self.fd, 65536)
                at = 0
                while at + 16 <= len(data):
                    _, mask, _, length = struct.unpack_from("iIII", data, at)
                    got = data[at + 16:at + 16 + length].rstrip(b"\0")
                    at += 16 + length
                    if mask & IN_CLOSE_WRITE and got == want:
                        return t
            check()

    def close(self):
        os.close(self.fd)


def proc_cpu_s(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return None
    fields = stat[stat.rindex(b")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_memory(pid):
    """(Rss, Pss, Anonymous) of one process in KiB, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            rollup = f.read()
    except OSError:
        return None
    field = {k: int(v) for k, v in re.findall(r"^(\w+):\s+(\d+) kB", rollup, re.M)}
    if "Rss" not in field:
        return None
    return field["Rss"], field.get("Pss"), field.get("Anonymous")


class Sampler(threading.Thread):
    """Memory of one process every SAMPLE_S seconds, on a fixed schedule."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.samples = []  # (t, rss, pss, anon)
        self.halt = threading.Event()

    def run(self):
        due = time.monotonic()
        while not self.halt.is_set():
            t = time.monotonic()
            m = proc_memory(self.pid)
            if m:
                self.samples.append((t,) + m)
            due += SAMPLE_S
            self.halt.wait(max(0.0, due - time.monotonic()))

    def stop(self):
        self.halt.set()
        self.join(2)


def memory_over(samples, t_start, t_end, lead):
    """Memory over the download, in KiB.

    baseline: the last sample at least lead seconds before the request (the
    program idle, before the navigation); first, peak and end: samples after
    the request until the file is closed. growth = peak - baseline (thread,
    libcurl and TLS set-up included); drift = end - first, what would grow with
    the file if it were held in memory.
    """
    idle = [s for s in samples if s[0] <= t_start - lead]
    before = [s for s in samples if s[0] <= t_start]
    during = [s for s in samples if t_start < s[0] <= t_end]
    if not idle or not during:
        return None
    base, start = idle[-1], before[-1]
    out = {"samples": len(during), "baseline_before_request_s": t_start - base[0]}
    for i, key in ((1, "rss"), (2, "pss"), (3, "anon")):
        if base[i] is None:
            continue
        peak = max(s[i] for s in during)
        out[key] = {"baseline_kib": base[i], "at_request_kib": start[i], "first_kib": during[0][i],
                    "peak_kib": peak, "end_kib": during[-1][i], "growth_kib": peak - base[i],
                    "drift_kib": during[-1][i] - during[0][i]}
    return out


def verify(path, size):
    """The file has exactly the served bytes."""
    block = pattern()
    left = size
    with open(path, "rb") as f:
        while left:
            n = min(left, BLOCK)
            if f.read(n) != block[:n]:
                return False
            left -= n
        return f.read(1) == b""


def is_file_request(e):
    return e["ev"] == "request" and e["host"].endswith(STORAGE_SUFFIX)


def idle_lead(args):
    # The page navigates --settle seconds after its load: half a second before
    # the request the program sits idle. With --redirect it is still starting.
    return 0.5 if not args.redirect and args.settle >= 1 else 0.0


def download_deadline(args):
    return deadline_after(args.download_timeout or 60 + args.size / 2e6)


def make_home(workdir, label):
    home = tempfile.mkdtemp(prefix=label + "-", dir=workdir)
    downloads = os.path.join(home, "Downloads")
    os.makedirs(os.path.join(home, ".config"))
    os.makedirs(downloads)
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    return home, downloads


def program_run(index, args, session, server, fm, workdir, bindir):
    home, downloads = make_home(workdir, f"zentrova-{index}")
    env = base_env(session["DISPLAY"], home)
    env.update(session, WEBKIT_DISABLE_COMPOSITING_MODE="1", GDK_BACKEND="x11")
    opened = os.path.join(workdir, f"xdg-open-{index}.log")
    env.update(PATH=bindir + os.pathsep + env.get("PATH", "/usr/bin:/bin"), ZT_BENCH_XDG_OPEN_LOG=opened)
    logfile = os.path.join(workdir, f"zentrova-{index}.log")
    target = os.path.join(downloads, FILE_NAME)
    result = {"program": "zentrova", "run": index, "ok": False}
    proc = sampler = watch = None

    def check():
        if proc.poll() is not None:
            raise Failed(f"the program exited (status {proc.returncode})")
        if os.path.exists(opened):
            with open(opened) as f:
                raise Failed("the program gave up and ran xdg-open " + f.read().strip())
        aborted = server.find(lambda e: e["ev"] == "aborted", mark)
        if aborted:
            raise Failed(f"the connection broke after {aborted[0]['sent']} bytes: {aborted[0]['error']}")

    try:
        watch = DirWatch(downloads)
        mark, fm_mark = server.mark(), fm.mark()
        t_spawn = time.monotonic()
        proc = spawn([args.program], env=env, logfile=logfile)
        sampler = Sampler(proc.pid)
        sampler.start()
        req = server.wait(is_file_request, mark, deadline_after(args.timeout + args.settle),
                          lambda: proc.poll() is None)
        if not req:
            check()
            raise Failed("the program did not request the stored file in time")
        cpu0 = proc_cpu_s(proc.pid)
        result.update(request_after_s=req["t"] - t_spawn, user_agent=req["ua"])
        if req["ua"].startswith("Mozilla"):
            raise Failed("the web view requested the file itself: " + req["ua"])
        t_end = watch.wait_closed(FILE_NAME, download_deadline(args), check)
        cpu1 = proc_cpu_s(proc.pid)
        sampler.stop()
        if t_end is None:
            got = os.path.getsize(target) if os.path.exists(target) else 0
            raise Failed(f"the download did not finish in time ({got} of {args.size} bytes)")
        size = os.path.getsize(target)
        if size != args.size:
            raise Failed(f"the file was closed at {size} of {args.size} bytes")
        seconds = t_end - req["t"]
        result.update(seconds=seconds, mb_s=args.size / seconds / 1e6,
                      cpu_s=cpu1 - cpu0 if cpu0 is not None and cpu1 is not None else None,
                      memory=memory_over(sampler.samples, req["t"], t_end, idle_lead(args)))
        if args.json:
            result["samples"] = [{"t": round(s[0] - req["t"], 3), "rss_kib": s[1], "pss_kib": s[2], "anon_kib": s[3]}
                                 for s in sampler.samples if s[0] > req["t"] - 1 and s[0] <= t_end + SAMPLE_S]
        uri_tail = "/Downloads/" + FILE_NAME
        shown = fm.wait(lambda e: e["ev"] == "ShowItems" and any(u.endswith(uri_tail) for u in e["uris"]), fm_mark,
                        deadline_after(SHOW_WAIT_S), lambda: proc.poll() is None)
        if not shown:
            raise Failed("the file was saved but never revealed (no ShowItems call)")
        result["revealed_after_s"] = shown["t"] - t_end
        if not verify(target, args.size):
            raise Failed("the saved file differs from the served one")
        result["ok"] = True
    except Failed as e:
        result["error"] = str(e) + tail(logfile)
    finally:
        if sampler:
            sampler.stop()
        if watch:
            watch.close()
        gone = kill_tree(proc)
        reap()
        if not gone:
            result["ok"] = False
            result["error"] = (result.get("error", "") + "; processes outlived SIGKILL").lstrip("; ")
        shutil.rmtree(home, ignore_errors=True)
    return result


def curl_run(index, args, cert, server, workdir):
    folder = tempfile.mkdtemp(prefix=f"curl-{index}-", dir=workdir)
    target = os.path.join(folder, FILE_NAME)
    logfile = os.path.join(workdir, f"curl-{index}.log")
    result = {"program": "curl", "run": index, "ok": False}
    proc = watch = None
    exit_ = {}

    def exited():
        """curl's exit status once it is gone (reaped here, for its resource usage), else None."""
        if "status" not in exit_:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if not pid:
                return None
            exit_.update(status=os.waitstatus_to_exitcode(status), usage=usage)
            proc.returncode = exit_["status"]
        return exit_["status"]

    def check():
        if exited() not in (None, 0):
            raise Failed(f"curl failed (status {exit_['status']})")

    try:
        watch = DirWatch(folder)
        mark = server.mark()
        proc = spawn(["curl", "-sS", "--fail", "--cacert", cert, "-o", target, FILE_URL], logfile=logfile)
        req = server.wait(is_file_request, mark, deadline_after(args.timeout), lambda: exited() in (None, 0))
        if not req:
            check()
            raise Failed("curl did not request the file in time")
        result["user_agent"] = req["ua"]
        t_end = watch.wait_closed(FILE_NAME, download_deadline(args), check)
        if t_end is None:
            raise Failed("curl did not finish in time")
        end = deadline_after(args.timeout)
        while exited() is None and time.monotonic() < end:
            time.sleep(0.01)
        if exited() is None:
            raise Failed("curl did not exit after writing the file")
        check()
        usage = exit_["usage"]
        size = os.path.getsize(target)
        if size != args.size:
            raise Failed(f"curl wrote {size} of {args.size} bytes")
        seconds = t_end - req["t"]
        result.update(seconds=seconds, mb_s=args.size / seconds / 1e6, cpu_s=usage.ru_utime + usage.ru_stime,
                      max_rss_kib=usage.ru_maxrss)
        if not verify(target, args.size):
            raise Failed("curl's file differs from the served one")
        result["ok"] = True
    except Failed as e:
        result["error"] = str(e) + tail(logfile)
    finally:
        if watch:
            watch.close()
        kill_tree(proc)
        shutil.rmtree(folder, ignore_errors=True)
    return result


def summarize(results):
    out = {}
    for name in ("zentrova", "curl"):
        ok = [r for r in results if r["program"] == name and r["ok"]]
        row = {"runs": sum(1 for r in results if r["program"] == name), "ok": len(ok)}
        if ok:
            row.update(mb_s=statistics.median(r["mb_s"] for r in ok),
                       seconds=statistics.median(r["seconds"] for r in ok))
            cpu = [r["cpu_s"] for r in ok if r.get("cpu_s") is not None]
            if cpu:
                row["cpu_s"] = statistics.median(cpu)
        out[name] = row
    mem = [r["memory"] for r in results if r["program"] == "zentrova" and r["ok"] and r.get("memory")]
    memory = {}
    for key in ("rss", "pss", "anon"):
        rows = [m[key] for m in mem if key in m]
        if rows:
            memory[key] = {f"{k}_mib": statistics.median(m[f"{k}_kib"] for m in rows) / 1024
                           for k in ("baseline", "peak", "growth", "drift")}
            memory[key]["max_growth_mib"] = max(m["growth_kib"] for m in rows) / 1024
    a, b = out["zentrova"], out["curl"]
    ratio = a["mb_s"] / b["mb_s"] if "mb_s" in a and "mb_s" in b else None
    return out, ratio, memory


def print_table(size, rows, ratio, memory, runs):
    def cell(v, fmt, width):
        return format(format(v, fmt) if v is not None else "-", f">{width}")
    print(f"download of {human(size)} ({size} bytes) over loopback HTTPS, median of {runs} run(s)")
    print(f"{'':<12} {'ok/runs':>7} {'MB/s':>9} {'seconds':>9} {'CPU s':>7}")
    for name, label in (("zentrova", "zentrova"), ("curl", "curl -o")):
        r = rows[name]
        print(f"{label:<12} {str(r['ok']) + '/' + str(r['runs']):>7} {cell(r.get('mb_s'), '.1f', 9)} "
              f"{cell(r.get('seconds'), '.2f', 9)} {cell(r.get('cpu_s'), '.2f', 7)}")
    print(f"{'ratio':<12} {'':>7} {cell(ratio, '.2f', 9)}   (zentrova / curl)")
    if memory:
        print()
        print("zentrova main process, MiB")
        print(f"{'':<12} {'baseline':>9} {'peak':>9} {'growth':>9} {'drift':>9}")
        for key, label in (("rss", "RSS"), ("pss", "PSS"), ("anon", "anonymous")):
            if key in memory:
                m = memory[key]
                print(f"{label:<12} {m['baseline_mib']:9.1f} {m['peak_mib']:9.1f} {m['growth_mib']:+9.1f} "
                      f"{m['drift_mib']:+9.1f}")
    print("MB = 10^6 bytes; time: request seen by the server to the file closed; CPU: zentrova's main process")
    print("over that span, curl's whole run. Memory sampled every 100 ms: baseline idle before the download,")
    print("peak until the file is closed, growth = peak - baseline, drift = last - first sample of the transfer")


XDG_OPEN = """#!/bin/sh
# Records the call instead of opening anything.
printf '%s\\n' "$*" >> "$ZT_BENCH_XDG_OPEN_LOG"
"""


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("_serve", "_filemanager"):
        return (serve if sys.argv[1] == "_serve" else filemanager)(sys.argv[2:])

    ap = argparse.ArgumentParser(prog="bench/download", description=__doc__.split("\n\n")[0])
    ap.add_argument("--size", type=parse_size, default=1 << 30,
                    help="bytes to download: 1GiB (default), 256M, 500MB... (K, M, G, KiB... are powers of 1024; "
                         "KB, MB, GB powers of 1000)")
    ap.add_argument("--runs", type=int, default=1, help="runs, each the program then curl (default 1)")
    ap.add_argument("--json", action="store_true", help="print the results as JSON instead of a table")
    ap.add_argument("--settle", type=float, default=2,
                    help="seconds between the dashboard's load and the download (default 2)")
    ap.add_argument("--redirect", action="store_true",
                    help="the dashboard itself answers 302 to the file: the download starts during start-up")
    ap.add_argument("--timeout", type=float, default=30,
                    help="deadline of the waits other than the download itself, in seconds (default 30)")
    ap.add_argument("--download-timeout", type=float, default=0,
                    help="deadline of one download, in seconds (default 60 + 1 per 2 MB)")
    ap.add_argument("--program", default=os.path.join("build", "dev", "zentrova"),
                    help="our executable (default build/dev/zentrova)")
    ap.add_argument("--certs", default=os.path.join("build", "dev", "devcert"),
                    help="folder with the dev cert.pem and key.pem (default build/dev/devcert)")
    args = ap.parse_args()
    if os.environ.get("ZT_BENCH_IN_NAMESPACE") != "1" or os.getpid() != 1:
        ap.error("run it through bench/download, which sets up the namespaces")
    if args.runs < 1 or args.settle < 0:
        ap.error("--runs must be at least 1, --settle at least 0")

    install_stop_signals()

    args.program = os.path.abspath(args.program)
    cert, key = (os.path.abspath(os.path.join(args.certs, f)) for f in ("cert.pem", "key.pem"))
    for path in (args.program, cert, key):
        if not os.path.exists(path):
            log(f"bench/download: missing {path}")
            return 2
    if not shutil.which("curl"):
        log("bench/download: curl is not installed")
        return 2

    workdir = tempfile.mkdtemp(prefix="zt-bench-")
    xserver = server = fm = bus = None
    results = []
    code = 0
    me = os.path.abspath(__file__)
    try:
        bindir = os.path.join(workdir, "bin")
        os.makedirs(bindir)
        with open(os.path.join(bindir, "xdg-open"), "w") as f:
            f.write(XDG_OPEN)
        os.chmod(os.path.join(bindir, "xdg-open"), 0o755)

        xserver = XServer()
        xserver.start(workdir, args.timeout)
        session_home = os.path.join(workdir, "session")
        os.makedirs(session_home)
        session = base_env(xserver.display, session_home)
        bus = start_bus(session, os.path.join(workdir, "bus.log"), args.timeout)
        shared = {"DISPLAY": xserver.display, "DBUS_SESSION_BUS_ADDRESS": session["DBUS_SESSION_BUS_ADDRESS"]}
        server = Helper(["/usr/bin/python3", me, "_serve", "--port", str(PORT), "--cert", cert, "--key", key,
                         "--size", str(args.size), "--settle", str(args.settle)]
                        + (["--redirect"] if args.redirect else []),
                        None, os.path.join(workdir, "server.log"), args.timeout)
        fm = Helper(["/usr/bin/python3", me, "_filemanager"], session, os.path.join(workdir, "filemanager.log"),
                    args.timeout)

        log(f"bench/download: {human(args.size)} from {FILE_URL}")
        for i in range(args.runs):
            for name in ("zentrova", "curl"):
                if name == "zentrova":
                    r = program_run(i, args, shared, server, fm, workdir, bindir)
                else:
                    r = curl_run(i, args, cert, server, workdir)
                results.append(r)
                label = f"run {i + 1}/{args.runs}"
                if not r["ok"]:
                    log(f"{label:>10} {name:<9} FAILED: {r['error']}")
                    continue
                line = f"{label:>10} {name:<9} {r['mb_s']:8.1f} MB/s  {r['seconds']:7.2f} s"
                if r.get("cpu_s") is not None:
                    line += f"  CPU {r['cpu_s']:6.2f} s"
                mem = r.get("memory")
                if mem:
                    rss = mem["rss"]
                    line += (f"  RSS {rss['baseline_kib'] / 1024:.1f} -> peak {rss['peak_kib'] / 1024:.1f} MiB, "
                             f"drift {rss['drift_kib'] / 1024:+.1f} ({mem['samples']} samples)")
                if "max_rss_kib" in r:
                    line += f"  max RSS {r['max_rss_kib'] / 1024:.1f} MiB"
                log(line)
    except Failed as e:
        log(f"bench/download: {e}")
        code = 1
    except Stop:
        log("bench/download: interrupted")
        code = 130
    finally:
        for helper in (fm, server):
            if helper:
                helper.stop()
        kill_tree(bus)
        if xserver:
            xserver.stop()
        reap()
        shutil.rmtree(workdir, ignore_errors=True)

    if code:
        return code
    rows, ratio, memory = summarize(results)
    if args.json:
        json.dump({"url": FILE_URL, "size": args.size, "trigger": "redirect" if args.redirect else "page",
                   "settle_s": args.settle, "sample_interval_s": SAMPLE_S, "runs": results,
                   "median": rows, "ratio": ratio, "memory_mib": memory}, sys.stdout, indent=2)
        print()
    else:
        print_table(args.size, rows, ratio, memory, args.runs)
    return 0 if all(r["ok"] for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
