"""Fixtures for the end-to-end tests: per test a fresh home, a private X
display with openbox, a private session bus with stand-ins, recorders for
child programs, the demo service and the program itself."""

import os
import shutil
import signal
import subprocess
import tempfile

import pytest

from harness import app, bus, demo as demo_mod, recorders, xsession

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Another build of the dev settings (e.g. build/asan) can stand in for build/dev.
BUILD = os.environ.get("ZT_BUILD_DIR") or os.path.join(REPO, "build", "dev")
EXE = os.path.join(BUILD, "zentrova")
CERT = os.path.join(BUILD, "devcert", "cert.pem")
KEY = os.path.join(BUILD, "devcert", "key.pem")

_REPORTERS = pytest.StashKey[list]()


def _locale():
    try:
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True, timeout=10).stdout.split()
    except (OSError, subprocess.TimeoutExpired):
        names = []
    return "it_IT.UTF-8" if any(n.lower() in ("it_it.utf8", "it_it.utf-8") for n in names) else "C.UTF-8"


LANG = _locale()


def _interrupt(signum, frame):
    # Only the first signal interrupts; later ones must not cut the teardown short.
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    raise KeyboardInterrupt(f"signal {signum}")


def pytest_configure(config):
    # A run stopped from outside (Ctrl+C, run.sh's time limit) still tears
    # down its fixtures, so no X server, bus or program outlives it.
    signal.signal(signal.SIGTERM, _interrupt)
    signal.signal(signal.SIGINT, _interrupt)


def add_reporter(request, fn):
    """fn() -> (title, text) is added to the report when the test fails."""
    request.node.stash.setdefault(_REPORTERS, []).append(fn)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    rep = outcome.get_result()
    if rep.failed and call.when in ("setup", "call"):
        for fn in item.stash.get(_REPORTERS, []):
            try:
                title, text = fn()
            except Exception as e:  # a broken reporter must not hide the failure
                title, text = "reporter error", repr(e)
            if text:
                rep.sections.append((title, text))


def _need_build():
    missing = [p for p in (EXE, CERT, KEY) if not os.path.exists(p)]
    if missing:
        pytest.fail("not built: " + ", ".join(os.path.relpath(p, REPO) for p in missing)
                    + " (run: cmake --preset dev && cmake --build --preset dev)", pytrace=False)


class Desktop:
    """One test's world: folders, X display, session bus, recorders, environment."""

    def __init__(self, tmp):
        self.tmp = str(tmp)
        self.logs = os.path.join(self.tmp, "logs")
        self.home = os.path.join(self.tmp, "home")
        self.bindir = os.path.join(self.tmp, "bin")
        # Sockets live in a short folder: unix socket paths are limited in length.
        self.rundir = tempfile.mkdtemp(prefix="zt-run-")
        os.chmod(self.rundir, 0o700)
        for d in (self.logs, self.home, os.path.join(self.home, "Downloads")):
            os.makedirs(d, exist_ok=True)
        self.config_home = os.path.join(self.home, ".config")
        self.x = None
        self.bus = None
        self.recorders = recorders.Recorders(self.bindir, os.path.join(self.logs, "children.jsonl")).install()

    def start(self):
        self.x = xsession.XSession(self.logs)
        self.x.start()
        self.bus = bus.SessionBus(self.rundir, self.logs)
        self.bus.start()
        return self

    def stop(self):
        for part in (self.bus, self.x):
            if part:
                try:
                    part.stop()
                except Exception:
                    pass
        shutil.rmtree(self.rundir, ignore_errors=True)

    @property
    def env(self):
        env = {
            "HOME": self.home,
            "USER": os.environ.get("USER", "tester"),
            "LOGNAME": os.environ.get("LOGNAME", os.environ.get("USER", "tester")),
            "PATH": self.bindir + ":/usr/local/bin:/usr/bin:/bin",
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.rundir,
            "DISPLAY": self.x.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
            "LANG": LANG,
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
            "GIO_USE_VFS": "local",
        }
        for name in ("TMPDIR", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def state_file(self):
        return os.path.join(self.config_home, app.BUNDLE_ID, ".window-state.json")

    def screenshot(self, name="screen.png"):
        return self.x.screenshot(os.path.join(self.logs, name))

    def describe_windows(self):
        lines = [f"active: {hex(self.x.active_id())}"]
        for w in self.x.windows(classname="zentrova"):
            lines.append(repr(w))
        return "\n".join(lines)


@pytest.fixture
def desktop(request, tmp_path):
    d = Desktop(tmp_path)
    add_reporter(request, lambda: ("test folder", d.tmp))
    try:
        d.start()
    except Exception:
        d.stop()
        raise

    def on_failure():
        shot = d.screenshot("failure.png")
        return "windows at failure", d.describe_windows() + f"\nscreenshot: {shot}"
    add_reporter(request, on_failure)
    yield d
    d.stop()


@pytest.fixture
def demo(request, desktop):
    _need_build()
    service = demo_mod.Demo(REPO, CERT, KEY, desktop.logs)
    add_reporter(request, lambda: ("demo stderr", service.stderr()))
    yield service
    service.stop()


class Launcher:
    """Starts instances of the program in the test's world; stops them all at teardown."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.started = []

    def start(self, *args, exe=EXE, env=None):
        prog = app.Program(exe, env or self.desktop.env, self.desktop.logs, name=f"zentrova-{len(self.started) + 1}")
        self.started.append(prog)
        return prog.start(*args)

    def stop_all(self):
        for p in self.started:
            p.stop()

    def report(self):
        parts = []
        for p in self.started:
            rc = p.proc.returncode if p.proc else None
            parts.append(f"--- {p.name} (pid {p.pid}, exit {rc})\nstderr:\n{p.stderr()[-6000:]}\n"
                         f"stdout:\n{p.stdout()[-2000:]}")
        return "program output", "\n".join(parts)


@pytest.fixture
def program(request, desktop):
    _need_build()
    launcher = Launcher(desktop)
    add_reporter(request, launcher.report)
    yield launcher
    launcher.stop_all()
