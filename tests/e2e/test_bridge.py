"""The command bridge as pages meet it: zt_notify reaches the notification server
with the exact title and body, bad arguments are rejected, the shell's own
commands answer, and pages outside the access rules are refused."""

import json
import time
import urllib.parse

import pytest

from harness import demo as demo_mod
from harness import page, steps
from harness.procs import wait_for

ORIGIN = demo_mod.ORIGIN
BUNDLE_ID = "localhost.zentrova.desktop"
REFUSED = "comando non consentito"


def start_on(demo, program, desktop, url, **demo_options):
    demo.start(**demo_options)
    demo.control(redirect=url)
    since = time.time()
    program.start()
    main = steps.main_shown(desktop)
    return main, page.wait_doc(demo, lambda u: u == url, after=since)


def start_on_probe(demo, program, desktop, url):
    """The program started with its first page redirected to a bridge probe page."""
    demo.start(extra_ports=("8444", "8080:http"))
    demo.control(redirect=url)
    program.start()
    return steps.main_shown(desktop)


def outcome_js(cmd, args):
    """Calls the bridge and answers what became of the promise, as text."""
    return (f"window.__ZENTROVA__.invoke({json.dumps(cmd)}, {json.dumps(args)})"
            ".then(function (v) { return {ok: true, value: v}; },"
            " function (e) { return {ok: false, error: String(e && e.message || e)}; })")


def bridge_probe(tag, cmd, base=ORIGIN, **params):
    q = {"tag": tag, "cmd": cmd, **params}
    return base + "/prova/ponte?" + urllib.parse.urlencode(q)


def probe_outcome(demo, tag, timeout=25):
    def find():
        for o in demo.observations():
            b = o["body"]
            if isinstance(b, dict) and b.get("tag") == tag and "pending" not in b:
                return b
        return None
    return wait_for(find, timeout, f"the bridge probe {tag!r} to report")


def test_zt_notify_shows_each_call_with_the_exact_texts(demo, program, desktop):
    _, doc = start_on(demo, program, desktop, page.SONDA + "?ponte=1")
    for _ in range(2):
        assert doc.eval(outcome_js("zt_notify", {"title": "Zentrova", "body": "Hai 1 nuova notifica"})) == \
            {"ok": True, "value": None}
    # Extra fields are ignored; nothing is trimmed.
    assert doc.eval(outcome_js("zt_notify", {"title": " Zentrova — Messaggi ", "body": "", "icon": "x.png"})) == \
        {"ok": True, "value": None}

    shown = wait_for(lambda: (lambda n: n if len(n) >= 3 else None)(desktop.bus.notifications()), 10,
                     "three notifications")
    assert [(n["summary"], n["body"]) for n in shown] == [
        ("Zentrova", "Hai 1 nuova notifica"), ("Zentrova", "Hai 1 nuova notifica"),
        (" Zentrova — Messaggi ", "")]
    for n in shown:
        assert n["app_name"] == "Zentrova"
        assert n["actions"] == []
        assert n["hints"].get("desktop-entry") == BUNDLE_ID


def test_zt_notify_rejects_bad_arguments_and_shows_nothing(demo, program, desktop):
    _, doc = start_on(demo, program, desktop, page.SONDA + "?ponte=2")
    cases = [
        ({"title": "Zentrova"}, "body"),
        ({"title": 3, "body": "x"}, "title"),
        ({"title": None, "body": "x"}, "title"),
        ({}, "title"),
        ({"title": "Zentrova", "body": ["x"]}, "body"),
    ]
    for args, field in cases:
        got = doc.eval(outcome_js("zt_notify", args))
        assert got["ok"] is False and f"`{field}`" in got["error"], f"{args}: {got}"
    # An unknown command is refused by the shell.
    assert REFUSED in doc.eval(outcome_js("zt_nonesiste", {}))["error"]
    steps.hold_until(lambda: desktop.bus.notifications() == [], time.time() + 1.5, "no notification shown")


def test_shell_commands_answer_for_the_calling_window(demo, program, desktop):
    _, doc = start_on(demo, program, desktop, page.SONDA + "?ponte=3")
    assert doc.eval(outcome_js("window.inner_size", {})) == {"ok": True, "value": {"width": 1280, "height": 832}}
    assert doc.eval(outcome_js("app.version", {}))["value"] == "0.1.5"
    assert doc.eval(outcome_js("window.title", {}))["value"] == "Zentrova — Analisi Tattica Video"
    # The notification and window-state facilities have no page-side commands.
    for cmd in ("notification.show", "window_state.save", "window.start_dragging", "window.close"):
        got = doc.eval(outcome_js(cmd, {"title": "x", "body": "y"}))
        assert got["ok"] is False and REFUSED in got["error"], f"{cmd}: {got}"
    assert desktop.bus.notifications() == []


def test_pages_outside_the_rules_are_refused(demo, program, desktop):
    other_port = f"https://{demo_mod.HOST}:8444"
    plain_http = f"http://{demo_mod.HOST}:8080"
    observe = ORIGIN + "/__observe"
    notify = json.dumps({"title": "t", "body": "b"})
    # The service on another port, then over plain http, then a service page holding a
    # cross-origin frame (same host, another port): one page leads to the next.
    frame = bridge_probe("frame", "app.name", base=other_port, observe=observe)
    last = bridge_probe("top", "window.inner_size", frame=frame)
    http_page = bridge_probe("http", "zt_notify", base=plain_http, observe=observe, args=notify, next=last)
    port_page = bridge_probe("port", "zt_notify", base=other_port, observe=observe, args=notify, next=http_page)
    start_on_probe(demo, program, desktop, port_page)

    for tag in ("port", "http"):
        got = probe_outcome(demo, tag)
        assert got["ok"] is False and REFUSED in got["error"], f"{tag}: {got}"
    assert probe_outcome(demo, "top")["ok"] is True
    got = probe_outcome(demo, "frame")
    assert got["top"] is False and got["ok"] is False and REFUSED in got["error"], got
    assert desktop.bus.notifications() == []


def test_a_stored_file_in_the_preview_window_is_refused(demo, program, desktop):
    storage = f"https://files.storage.localhost:{demo_mod.PORT}"
    _, doc = start_on(demo, program, desktop, page.SONDA + "?ponte=4")
    target = bridge_probe("preview", "zt_notify", base=storage, observe=ORIGIN + "/__observe",
                          args=json.dumps({"title": "t", "body": "b"}))
    doc.eval("(location.href = " + json.dumps(target + "#clpreview") + ", true)")
    wait_for(lambda: desktop.x.one_shown("Anteprima file — ⌘⇧S per scaricare"), 15, "the preview window")
    got = probe_outcome(demo, "preview")
    assert got["url"] == target and got["ok"] is False and REFUSED in got["error"], got
    assert desktop.bus.notifications() == []


def test_no_notification_server_still_resolves(demo, program, desktop):
    desktop.bus.standins.stop()
    prog_main, doc = start_on(demo, program, desktop, page.SONDA + "?ponte=5")
    assert doc.eval(outcome_js("zt_notify", {"title": "Zentrova", "body": "Hai 1 nuova notifica"})) == \
        {"ok": True, "value": None}
    assert doc.eval("1 + 1") == 2
    assert program.started[0].alive()


def test_splash_drags_from_its_empty_area_only(demo, program, desktop):
    demo.start(hang=True)
    program.start()
    splash = steps.splash_shown(desktop)
    x0, y0 = splash.x, splash.y
    tool = desktop.x.tool

    def drag(fx, fy, dx, dy):
        sx, sy = splash.x + int(splash.w * fx), splash.y + int(splash.h * fy)
        tool("xdotool", "mousemove", "--sync", str(sx), str(sy))
        tool("xdotool", "mousedown", "1")
        for k in range(1, 6):
            tool("xdotool", "mousemove", "--sync", str(sx + dx * k // 5), str(sy + dy * k // 5))
            time.sleep(0.05)
        tool("xdotool", "mouseup", "1")

    drag(0.5, 0.33, 120, 80)   # the logo
    steps.hold_until(lambda: (desktop.x.info(splash.id).x, desktop.x.info(splash.id).y) == (x0, y0),
                     time.time() + 1.0, "the splash stays put when the logo is pressed")
    drag(0.08, 0.1, 120, 80)   # empty area of the wrapper
    moved = wait_for(lambda: (lambda w: w if (w.x, w.y) != (x0, y0) else None)(desktop.x.info(splash.id)), 5,
                     "the splash to move")
    # The drag starts after the press has gone through the bridge, so the first part of
    # the motion may be lost; it follows the pointer from then on.
    time.sleep(0.3)
    moved = desktop.x.info(splash.id)
    assert x0 + 40 <= moved.x <= x0 + 130 and y0 + 25 <= moved.y <= y0 + 90, (moved.x, moved.y, x0, y0)
