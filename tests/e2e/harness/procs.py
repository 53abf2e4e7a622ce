"""Child processes in their own process groups, and waiting with deadlines."""

import os
import select
import signal
import subprocess
import time


class Timeout(AssertionError):
    pass


def wait_for(check, timeout, what, interval=0.1):
    """Polls check() until it returns a truthy value, which is returned.

    Fails with `what` and the last value seen once `timeout` seconds pass.
    """
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = check()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise Timeout(f"timed out after {timeout:.1f}s waiting for {what} (last: {last!r})")
        time.sleep(interval)


def stays(check, duration, what, interval=0.1):
    """Fails as soon as check() turns falsy within `duration` seconds."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        value = check()
        if not value:
            raise AssertionError(f"{what} stopped holding (value: {value!r})")
        time.sleep(interval)


class Proc:
    """A child in a new session, so that stopping it reaches its whole group."""

    def __init__(self, argv, env=None, cwd=None, stdout=None, stderr=None, stdin=subprocess.DEVNULL,
                 pass_fds=()):
        self.argv = list(argv)
        self.popen = subprocess.Popen(
            self.argv, env=env, cwd=cwd, stdin=stdin, stdout=stdout, stderr=stderr,
            start_new_session=True, pass_fds=pass_fds)
        self.pid = self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"{self.argv[0]} still running after {timeout}s")

    @property
    def returncode(self):
        return self.popen.poll()

    def stop(self, grace=5.0):
        """SIGTERM to the group, SIGKILL after `grace` seconds; always reaps."""
        for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.popen.wait(wait)
                # The leader is gone; leftovers of its group still get the signal.
                if sig == signal.SIGTERM:
                    _killpg_quiet(self.pid, signal.SIGKILL)
                break
            except subprocess.TimeoutExpired:
                continue
        for stream in (self.popen.stdout, self.popen.stderr):
            if stream:
                stream.close()


def _killpg_quiet(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def run(argv, env=None, timeout=20, check=True, text=True, input=None):
    """Runs a short command with a deadline and returns its CompletedProcess."""
    cp = subprocess.run(argv, env=env, capture_output=True, text=text, timeout=timeout, input=input)
    if check and cp.returncode != 0:
        raise RuntimeError(f"{argv} failed with {cp.returncode}: {cp.stderr!r}")
    return cp


def expect_line(proc, stream, needle, timeout, what):
    """Reads `stream` (a pipe of `proc`) line by line until one contains `needle`.

    Returns (line, everything read). Fails on timeout or when the stream ends.
    """
    fd = stream.fileno()
    buf = b""
    seen = b""
    deadline = time.monotonic() + timeout
    while True:
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            seen += line + b"\n"
            text = line.decode("utf-8", "replace")
            if needle in text:
                return text, seen.decode("utf-8", "replace")
        left = deadline - time.monotonic()
        if left <= 0:
            raise Timeout(f"no line with {needle!r} from {what} within {timeout}s; got {seen!r}")
        ready = select.select([fd], [], [], min(left, 0.5))[0]
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise RuntimeError(f"{what} closed its output (exit {proc.returncode}) before "
                                   f"printing {needle!r}; got {(seen + buf)!r}")
            buf += chunk
