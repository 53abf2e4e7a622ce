"""A private session bus with the notification and file-manager stand-ins."""

import json
import os
import subprocess
import sys

from . import procs

_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

HERE = os.path.dirname(os.path.abspath(__file__))


class SessionBus:
    """dbus-daemon with no activatable services: only what the test starts is there."""

    def __init__(self, rundir, logdir):
        self.rundir = rundir
        self.logdir = logdir
        self.daemon = None
        self.standins = None
        self.address = None
        self.notifications_log = os.path.join(logdir, "notifications.jsonl")
        self.file_manager_log = os.path.join(logdir, "file-manager.jsonl")

    def start(self):
        conf = os.path.join(self.rundir, "bus.conf")
        with open(conf, "w") as f:
            f.write(_CONFIG.format(socket=os.path.join(self.rundir, "bus")))
        err = open(os.path.join(self.logdir, "dbus-daemon.log"), "wb")
        self.daemon = procs.Proc(["dbus-daemon", f"--config-file={conf}", "--nofork", "--print-address"],
                                 stdout=subprocess.PIPE, stderr=err)
        err.close()
        line, _ = procs.expect_line(self.daemon, self.daemon.popen.stdout, "unix:", 20, "dbus-daemon")
        self.address = line.strip()

        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        err = open(os.path.join(self.logdir, "standins.log"), "wb")
        self.standins = procs.Proc(
            ["/usr/bin/python3", os.path.join(HERE, "standins.py"),
             "--notifications", self.notifications_log, "--file-manager", self.file_manager_log],
            env=env, stdout=subprocess.PIPE, stderr=err)
        err.close()
        procs.expect_line(self.standins, self.standins.popen.stdout, "standins ready", 20, "bus stand-ins")
        return self

    def stop(self):
        for p in (self.standins, self.daemon):
            if p:
                p.stop(grace=3)

    def notifications(self):
        return read_jsonl(self.notifications_log)

    def shown_items(self):
        return read_jsonl(self.file_manager_log)


def read_jsonl(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []
