"""The program under test: started with the test's environment, output captured."""

import os
import time

from . import procs

MAIN_TITLE = "Zentrova — Analisi Tattica Video"
SPLASH_TITLE = "Zentrova"
BUNDLE_ID = "localhost.zentrova.desktop"


class Program:
    def __init__(self, exe, env, logdir, name="zentrova"):
        self.exe = exe
        self.env = env
        self.logdir = logdir
        self.name = name
        self.proc = None
        self.started_at = None

    def start(self, *args):
        assert self.proc is None, "already started"
        self.out_path = os.path.join(self.logdir, f"{self.name}.stdout")
        self.err_path = os.path.join(self.logdir, f"{self.name}.stderr")
        out, err = open(self.out_path, "wb"), open(self.err_path, "wb")
        self.started_at = time.time()
        self.proc = procs.Proc([self.exe, *args], env=self.env, cwd=self.env.get("HOME", self.logdir), stdout=out, stderr=err)
        out.close()
        err.close()
        return self

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc is not None and self.proc.alive()

    def wait(self, timeout):
        return self.proc.wait(timeout)

    @property
    def returncode(self):
        return self.proc.returncode

    def stop(self):
        if self.proc:
            self.proc.stop(grace=5)

    def stdout(self):
        return _read(getattr(self, "out_path", None))

    def stderr(self):
        return _read(getattr(self, "err_path", None))


def _read(path):
    if not path:
        return ""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""
