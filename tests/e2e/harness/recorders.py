"""Recorders for the programs that Zentrova starts as children: each one
appends {"prog", "argv", "cwd", "t"} as a JSON line to a shared log and exits 0."""

import os

from .bus import read_jsonl

NAMES = ("xdg-open", "open", "osascript", "ditto", "hdiutil")

_SCRIPT = """#!/usr/bin/python3
import json, os, sys, time
rec = {{"prog": {name!r}, "argv": sys.argv[1:], "cwd": os.getcwd(), "t": time.time()}}
fd = os.open({log!r}, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
os.write(fd, (json.dumps(rec, ensure_ascii=False) + "\\n").encode())
os.close(fd)
"""


class Recorders:
    def __init__(self, bindir, log):
        self.bindir = bindir
        self.log = log

    def install(self):
        os.makedirs(self.bindir, exist_ok=True)
        for name in NAMES:
            path = os.path.join(self.bindir, name)
            with open(path, "w") as f:
                f.write(_SCRIPT.format(name=name, log=self.log))
            os.chmod(path, 0o755)
        return self

    def calls(self, prog=None):
        return [c for c in read_jsonl(self.log) if prog is None or c["prog"] == prog]
