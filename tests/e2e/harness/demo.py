"""The demo service as the hosted service: start, stop, restart, and its
JSON endpoints (request log, observations, controls) over real HTTPS."""

import http.client
import json
import os
import socket
import ssl
import subprocess
import time

from . import procs

HOST = "zentrova.localhost"
PORT = 8443
ORIGIN = f"https://{HOST}:{PORT}"
DASHBOARD = ORIGIN + "/dashboard"
CLIENT_AGENT = "zt-e2e-harness"


class _Conn(http.client.HTTPSConnection):
    """HTTPS to a loopback address, verified against the service's host name."""

    def __init__(self, address, context, timeout):
        super().__init__(HOST, PORT, context=context, timeout=timeout)
        self._address = address

    def connect(self):
        sock = socket.create_connection((self._address, PORT), self.timeout)
        self.sock = self._context.wrap_socket(sock, server_hostname=HOST)


class Demo:
    def __init__(self, repo, cert, key, logdir):
        self.repo = repo
        self.cert, self.key = cert, key
        self.logdir = logdir
        self.proc = None
        self.starts = 0
        self.ctx = ssl.create_default_context(cafile=cert)
        self.ctx.verify_flags |= getattr(ssl, "VERIFY_X509_PARTIAL_CHAIN", 0)

    # --- lifecycle -------------------------------------------------------

    def start(self, delay=None, hang=False, expect_ready=True, extra_ports=()):
        assert not self.running, "demo already running"
        argv = ["/usr/bin/python3", os.path.join(self.repo, "demo", "server.py"), "--port", str(PORT),
                "--cert", self.cert, "--key", self.key]
        if delay is not None:
            argv += ["--dashboard-delay", str(delay)]
        if hang:
            argv.append("--dashboard-hang")
        for port in extra_ports:  # e.g. "8444" (https) or "8080:http"
            argv += ["--extra-port", str(port)]
        self.starts += 1
        self.stderr_path = os.path.join(self.logdir, f"demo-{self.starts}.log")
        err = open(self.stderr_path, "wb")
        self.proc = procs.Proc(argv, stdout=subprocess.PIPE, stderr=err)
        err.close()
        if expect_ready:
            try:
                procs.expect_line(self.proc, self.proc.popen.stdout, "demo ready", 20, "demo service")
            except Exception as e:
                raise RuntimeError(f"{e}\ndemo stderr: {self.stderr()}") from None
        return self

    @property
    def running(self):
        return self.proc is not None and self.proc.alive()

    def stop(self):
        if self.proc:
            self.proc.stop(grace=5)
            self.proc = None

    def restart(self, **options):
        self.stop()
        return self.start(**options)

    def stderr(self):
        try:
            with open(self.stderr_path, errors="replace") as f:
                return f.read()
        except (OSError, AttributeError):
            return ""

    # --- endpoints -------------------------------------------------------

    def call(self, method, path, body=None, address="127.0.0.1", timeout=10, agent=CLIENT_AGENT):
        conn = _Conn(address, self.ctx, timeout)
        try:
            headers = {"Host": f"{HOST}:{PORT}", "User-Agent": agent}
            data = None
            if body is not None:
                data = json.dumps(body).encode()
                headers["Content-Type"] = "application/json"
            conn.request(method, path, body=data, headers=headers)
            resp = conn.getresponse()
            raw = resp.read()
            return resp.status, raw
        finally:
            conn.close()

    def json(self, method, path, body=None):
        status, raw = self.call(method, path, body)
        assert status == 200, f"{method} {path}: HTTP {status}: {raw[:300]!r}"
        return json.loads(raw)

    def requests(self, path_prefix=None):
        """Requests other than this harness's own, oldest first."""
        out = []
        for r in self.json("GET", "/__requests"):
            if r.get("user_agent") == CLIENT_AGENT:
                continue
            if path_prefix is None or r["path"].split("?")[0].startswith(path_prefix):
                out.append(r)
        return out

    def dashboard_requests(self):
        return [r for r in self.requests() if r["method"] == "GET" and r["path"].split("?")[0] == "/dashboard"]

    def observations(self):
        return self.json("GET", "/__observations")

    def reset(self):
        return self.json("POST", "/__reset", {})

    def control(self, **values):
        return self.json("POST", "/__control", values)

    def slow_image_request(self, timeout=20):
        """The request for the dashboard's slow image (--dashboard-delay): the
        page's load cannot finish before that image has been answered."""
        return procs.wait_for(lambda: (self.requests("/__lento") or [None])[0], timeout,
                              "the dashboard's slow image request")

    def wait_dashboard_requests(self, n, timeout, since=None):
        """Waits until at least n GET /dashboard requests (after wall time `since`) arrived."""
        def enough():
            rs = [r for r in self.dashboard_requests() if since is None or r["t"] >= since]
            return rs if len(rs) >= n else None
        return procs.wait_for(enough, timeout, f"{n} request(s) for /dashboard")


class SilentPort:
    """Listeners on the service's port whose accept queues are full, so that a
    new connection is neither accepted nor refused: connecting times out."""

    def __init__(self):
        self.socks = []

    def __enter__(self):
        for family, addr in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            s = socket.socket(family, socket.SOCK_STREAM)
            self.socks.append(s)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if family == socket.AF_INET6:
                s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            s.bind((addr, PORT))
            s.listen(0)
            for _ in range(4):
                c = socket.socket(family, socket.SOCK_STREAM)
                self.socks.append(c)
                c.setblocking(False)
                try:
                    c.connect((addr, PORT))
                except BlockingIOError:
                    pass
        # Make sure the queues are full before anyone relies on it.
        for family, addr in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            def times_out():
                with socket.socket(family, socket.SOCK_STREAM) as c:
                    c.settimeout(0.3)
                    try:
                        c.connect((addr, PORT))
                        return False
                    except TimeoutError:
                        return True
            procs.wait_for(times_out, 5, f"connections to {addr} to time out")
        return self

    def __exit__(self, *exc):
        for s in self.socks:
            s.close()
        self.socks = []


def has_cookie(request, name):
    cookie = request.get("cookie") or ""
    return any(part.strip().split("=", 1)[0] == name for part in cookie.split(";"))


def wait_port_free(timeout=10):
    """After a stop the listening sockets are gone at once; make sure of it."""
    def free():
        try:
            with socket.create_connection(("127.0.0.1", PORT), 0.5):
                return False
        except OSError:
            return True
    procs.wait_for(free, timeout, f"port {PORT} to be free")


def now():
    return time.time()
