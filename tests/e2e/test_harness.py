"""Checks of the harness's own oracles: if these break, the program tests
would pass or fail for the wrong reason."""

import json
import os
import subprocess

import pytest

from conftest import REPO, Desktop
from harness import demo as demo_mod
from harness import procs


def test_worlds_side_by_side_do_not_meet(tmp_path):
    a, b = Desktop(tmp_path / "a"), Desktop(tmp_path / "b")
    try:
        a.start()
        b.start()
        assert a.x.display != b.x.display
        assert a.bus.address != b.bus.address
        for d in (a, b):
            assert "window id #" in d.x.xprop_root("_NET_SUPPORTING_WM_CHECK")
            assert d.x.xprop_root("_NET_SUPPORTED").count("_NET_WM_STATE_ABOVE") == 1
        # A window made on one display is managed there and is absent from the other.
        xm = procs.Proc(["xmessage", "-name", "bystander", "-geometry", "+10+10", "ciao"], env=a.x.env)
        try:
            win = procs.wait_for(lambda: [w for w in a.x.windows(classname="bystander") if w.viewable],
                                 10, "xmessage window")[0]
            assert win.id in a.x.managed_ids()
            assert win.frame != (0, 0, 0, 0), "openbox should frame an ordinary window"
            assert b.x.windows(classname="bystander") == []
        finally:
            xm.stop()
    finally:
        a.stop()
        b.stop()


def test_bus_standins_record_calls(desktop):
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=desktop.bus.address)

    def gdbus(*args):
        return subprocess.run(["gdbus", "call", "--session", *args], env=env, capture_output=True,
                              text=True, timeout=20, check=True).stdout

    out = gdbus("--dest", "org.freedesktop.Notifications", "--object-path", "/org/freedesktop/Notifications",
                "--method", "org.freedesktop.Notifications.Notify", "Zentrova", "0", "", "Titolo è",
                "Corpo", "[]", "{'desktop-entry': <'localhost.zentrova.desktop'>}", "int32 -1")
    assert out.strip() == "(uint32 1,)"
    gdbus("--dest", "org.freedesktop.FileManager1", "--object-path", "/org/freedesktop/FileManager1",
          "--method", "org.freedesktop.FileManager1.ShowItems", "['file:///home/x/Downloads/a.pdf']", "")
    assert desktop.bus.notifications() == [{
        "app_name": "Zentrova", "replaces_id": 0, "app_icon": "", "summary": "Titolo è", "body": "Corpo",
        "actions": [], "hints": {"desktop-entry": "localhost.zentrova.desktop"}, "expire_timeout": -1, "id": 1}]
    assert desktop.bus.shown_items() == [
        {"method": "ShowItems", "uris": ["file:///home/x/Downloads/a.pdf"], "startup_id": ""}]


def test_recorders_log_argv_and_succeed(desktop):
    env = desktop.env
    for argv in (["xdg-open", "https://www.example.org/a b"], ["open", "-R", "/x/y"], ["hdiutil", "info"]):
        cp = subprocess.run(argv, env=env, capture_output=True, timeout=20)
        assert cp.returncode == 0
    calls = desktop.recorders.calls()
    assert [(c["prog"], c["argv"]) for c in calls] == [
        ("xdg-open", ["https://www.example.org/a b"]), ("open", ["-R", "/x/y"]), ("hdiutil", ["info"])]
    assert desktop.recorders.calls("open")[0]["argv"] == ["-R", "/x/y"]


@pytest.fixture
def own_cert(tmp_path):
    cert, key = str(tmp_path / "cert.pem"), str(tmp_path / "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=zentrova.localhost",
         "-addext", "subjectAltName=DNS:zentrova.localhost,DNS:*.storage.localhost,IP:127.0.0.1,IP:::1",
         "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=60)
    return cert, key


def test_demo_client_and_busy_port(desktop, own_cert):
    first = demo_mod.Demo(REPO, *own_cert, desktop.logs)
    second = demo_mod.Demo(REPO, *own_cert, desktop.logs)
    try:
        first.start()
        assert first.call("GET", "/dashboard")[0] == 200
        assert first.call("GET", "/dashboard", address="::1", agent="someone")[0] == 200
        got = first.dashboard_requests()
        assert [(r["user_agent"], r["cookie"]) for r in got] == [("someone", None)]
        assert not demo_mod.has_cookie(got[0], "zt_demo")
        # A busy port ends the second service at once with a message.
        second.start(expect_ready=False)
        assert second.proc.wait(10) == 2
        assert "8443" in second.stderr()
        assert first.running
    finally:
        first.stop()
        second.stop()
    demo_mod.wait_port_free()
