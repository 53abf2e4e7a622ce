"""The page script in the main window, on the demo's probe page (/prova/sonda):
loading overlay, offline banner, zoom and history keys, new-window links,
preview buttons and unread-badge notifications. A bare web view with the same
script covers what the program cannot show (other hosts, a second evaluation,
no command bridge)."""

import json
import os
import subprocess
import time

import pytest

from conftest import BUILD
from harness import demo as demo_mod
from harness import page, steps
from harness.procs import Timeout, expect_line, wait_for

ORIGIN = demo_mod.ORIGIN
SONDA = page.SONDA
SUB_ORIGIN = f"https://app.{demo_mod.HOST}:{demo_mod.PORT}"
NO_ERRORS = "window.__sonda.errori"


def start_on(demo, program, desktop, url):
    """The program started with its first page redirected to url; that document."""
    demo.start()
    demo.control(redirect=url)
    since = time.time()
    program.start()
    main = steps.main_shown(desktop)
    doc = page.wait_doc(demo, lambda u: u == url, after=since)
    return main, doc


@pytest.fixture
def network():
    """Leaves the namespace online whatever the test did to it."""
    assert page.default_route(), "the test namespace has no default route (run through tests/e2e/run.sh)"
    yield page
    page.set_online(True)


# --- guard and overlay -------------------------------------------------------


@pytest.mark.parametrize("origin", [ORIGIN, SUB_ORIGIN], ids=["service-domain", "sub-domain"])
def test_overlay_covers_the_page_from_the_start_and_fades_after_load(demo, program, desktop, origin):
    url = origin + "/prova/sonda?carica=1"
    _, doc = start_on(demo, program, desktop, url)

    start = doc.state("window.__sonda.inizio")
    assert start["flag"] is True
    assert start["corpo"] is False, "the probe should run before the body exists"
    splash = start["splash"]
    assert splash and splash["padre"] == "HTML", f"overlay not on the root element at start: {splash}"
    assert splash["spin"] and splash["testo"] == "ZentrovaAnalisi tattica video"
    for part in ("position: fixed", "inset: 0px", "z-index: 2147483647", "display: flex",
                 "align-items: center", "justify-content: center", "transition: opacity 0.35s"):
        assert part in splash["stile"], f"{part!r} missing from the overlay style {splash['stile']!r}"
    assert start["quanti"] == 1
    for part in ('<div style="text-align:center">',
                 '<div style="font:800 40px -apple-system,system-ui,sans-serif;letter-spacing:-.03em;'
                 'color:#111827">Zent<span style="color:#f97316">rova</span></div>',
                 '<div style="margin-top:8px;font:500 14px -apple-system,system-ui,sans-serif;color:#6b7280">'
                 'Analisi tattica video</div>',
                 'style="width:28px;height:28px;margin:34px auto 0;border:3px solid rgba(0,0,0,.12);'
                 'border-top-color:#f97316;border-radius:50%"', 'id="__cl_spin"'):
        assert part in splash["html"], f"{part!r} missing from the overlay {splash['html']!r}"
    assert start["animazioni"] and start["animazioni"][0]["durata"] == 800
    assert start["animazioni"][0]["iterazioni"] == "Infinity"
    assert start["animazioni"][0]["keyframes"] == ["rotate(0deg)", "rotate(360deg)"]

    # "load" comes after the 1 s image; fade 150 ms later, element gone 400 ms after that.
    t = doc.wait("window.__sonda.rimosso !== null && window.__sonda", timeout=15)
    fades = [s for s in t["stili"] if s["opacita"] == "0"]
    assert fades, f"the overlay never faded: {t['stili']}"
    fade = fades[0]["t"]
    assert t["load"] >= 900
    assert 140 <= fade - t["load"] <= 700, f"fade began {fade - t['load']:.0f} ms after load"
    assert 390 <= t["rimosso"] - fade <= 1000, f"overlay removed {t['rimosso'] - fade:.0f} ms after the fade"
    assert doc.state("document.querySelectorAll('#__cl_splash').length") == 0
    # Every feature is there on the sub-domain too.
    assert doc.state("document.querySelectorAll('#l-rel + button').length") == 1
    assert doc.state("/\\[native code\\]/.test(String(window.open))") is False
    assert doc.state(NO_ERRORS) == []


def test_overlay_goes_after_eight_seconds_when_load_never_comes(demo, program, desktop):
    _, first = start_on(demo, program, desktop, SONDA)
    doc = page.navigate(first, SONDA + "?mai=1")
    t = doc.wait("window.__sonda.rimosso !== null && window.__sonda", timeout=15)
    assert t["load"] is None
    fade = [s for s in t["stili"] if s["opacita"] == "0"][0]["t"]
    # The script started before the probe ran, so at most 8 s after the probe's own start.
    assert 7500 <= fade - t["t0"] <= 8000 + 700, f"fade began {fade - t['t0']:.0f} ms after the start"
    assert 390 <= t["rimosso"] - fade <= 1000
    assert len([s for s in t["stili"] if s["opacita"] == "0"]) == 1, "the overlay faded twice"


# --- offline banner ------------------------------------------------------------

BANNER = ("(function () { var b = document.querySelectorAll('[role=\"status\"]');"
          " return {n: b.length, text: b[0] && b[0].textContent, transform: b[0] && b[0].style.transform,"
          " parent: b[0] && b[0].parentNode && b[0].parentNode.nodeName, style: b[0] && b[0].getAttribute('style'),"
          " online: navigator.onLine}; })()")
TEXT = "Sei offline — alcune funzioni non sono disponibili. Riconnessione automatica al ritorno della rete."


def test_offline_banner_follows_the_network(demo, program, desktop, network):
    _, doc = start_on(demo, program, desktop, SONDA)
    assert doc.state(BANNER)["n"] == 0, "banner shown while online"

    network.set_online(False)
    b = doc.wait(f"{BANNER}.transform === 'translateY(0px)' && {BANNER}", what="the banner to slide in")
    assert (b["n"], b["text"], b["parent"], b["online"]) == (1, TEXT, "BODY", False)
    for part in ("position: fixed", "top: 0px", "left: 0px", "right: 0px", "z-index: 2147483647",
                 "background: rgb(185, 28, 28)", "color: rgb(255, 255, 255)", "padding: 8px 16px",
                 "text-align: center", "box-shadow: rgba(0, 0, 0, 0.25) 0px 1px 4px",
                 "transition: transform 0.25s"):
        assert part in b["style"], f"{part!r} missing from the banner style {b['style']!r}"

    network.set_online(True)
    b = doc.wait(f"{BANNER}.transform === 'translateY(-100%)' && {BANNER}", what="the banner to slide out")
    assert b["n"] == 1 and b["parent"] == "BODY", "the banner must stay in the document"

    network.set_online(False)
    b = doc.wait(f"{BANNER}.transform === 'translateY(0px)' && {BANNER}", what="the banner to come back")
    assert b["n"] == 1, "a second banner was made"

    # A document loaded while offline shows it at DOMContentLoaded, without any event.
    fresh = page.navigate(doc, SONDA + "?di=nuovo")
    b = fresh.wait(f"{BANNER}.transform === 'translateY(0px)' && {BANNER}", what="the banner on a new document")
    assert b["n"] == 1
    assert fresh.state(NO_ERRORS) == []


def test_offline_before_the_body_attaches_the_banner_on_the_next_showing(demo, program, desktop):
    _, doc = start_on(demo, program, desktop, SONDA + "?presto=offline")
    # Made but not attached: there was no body yet; online at DOMContentLoaded, so still out.
    assert doc.state("window.__sonda.presto") == 0
    doc.wait("window.__sonda.load !== null")
    assert doc.state(BANNER)["n"] == 0
    doc.eval("window.dispatchEvent(new Event('offline'))")
    b = doc.wait(f"{BANNER}.transform === 'translateY(0px)' && {BANNER}")
    assert b["n"] == 1 and b["parent"] == "BODY"
    doc.eval("window.dispatchEvent(new Event('online'))")
    assert doc.wait(f"{BANNER}.transform === 'translateY(-100%)' && {BANNER}")["n"] == 1


# --- zoom and history keys ------------------------------------------------------

ZOOM = "document.documentElement.style.zoom"


def press(desktop, main, doc, keys, expect_zoom=None):
    """A real key press through X; waits until the page has seen it."""
    def keys_seen():
        return [k for k in doc.state("window.__sonda.chiavi") if k["key"] not in ("Control", "Alt", "Shift", "Meta")]
    seen = len(keys_seen())
    page.key(desktop, main, keys)
    wait_for(lambda: len(keys_seen()) > seen, 5, f"the page to see {keys}")
    if expect_zoom is not None:
        doc.wait(f"{ZOOM} === {json.dumps(expect_zoom)}", timeout=3, what=f"zoom {expect_zoom} after {keys}")
    return keys_seen()[-1]


def test_zoom_keys_pressed_through_x(demo, program, desktop):
    main, doc = start_on(demo, program, desktop, SONDA)
    doc.wait("window.__sonda.rimosso !== null")
    desktop.x.activate(main.id)
    steps.active(desktop, main.id, what="main window")
    assert doc.state(ZOOM) == "", "no zoom style before the first change"

    for expected in ("0.9", "0.8", "0.7", "0.6", "0.5", "0.5"):
        seen = press(desktop, main, doc, "ctrl+minus", expected)
        assert seen["key"] == "-" and seen["ctrl"] and seen["annullato"]
    press(desktop, main, doc, "ctrl+0", "1")
    for step in range(1, 21):
        press(desktop, main, doc, "ctrl+equal", str(min(3, round(1 + step / 10, 1))).replace(".0", ""))
    press(desktop, main, doc, "ctrl+equal", "3")
    press(desktop, main, doc, "ctrl+0", "1")
    seen = press(desktop, main, doc, "ctrl+plus", "1.1")
    assert seen["key"] == "+" and seen["shift"]
    press(desktop, main, doc, "ctrl+underscore", "1")

    # Alt, or no modifier at all: the page gets the key, the script leaves it alone.
    for keys in ("ctrl+alt+minus", "alt+minus", "minus", "ctrl+k"):
        seen = press(desktop, main, doc, keys)
        assert not seen["annullato"], f"{keys} was taken: {seen}"
        assert doc.state(ZOOM) == "1"

    # Also while a text field has the focus.
    doc.eval("document.getElementById('campo').focus()")
    press(desktop, main, doc, "ctrl+equal", "1.1")
    assert doc.state("document.activeElement.id") == "campo"
    assert doc.state(NO_ERRORS) == []


# key, ctrl, meta, alt, shift -> zoom after the event (from 1), taken
MODIFIERS = [
    ("=", True, False, False, False, "1.1", True),
    ("+", True, False, False, True, "1.1", True),
    ("_", True, False, False, True, "0.9", True),
    ("-", True, True, False, False, "", False),
    ("-", True, False, True, False, "", False),
    ("-", False, True, False, False, "", False),
    ("-", False, False, False, False, "", False),
    ("a", True, False, False, False, "", False),
    ("r", True, False, False, False, "", False),
]


def test_shortcut_modifier_rules(demo, program, desktop):
    _, doc = start_on(demo, program, desktop, SONDA)
    got = doc.eval("""(function (cases) {
      return cases.map(function (c) {
        var e = new KeyboardEvent("keydown", {key: c[0], ctrlKey: c[1], metaKey: c[2], altKey: c[3],
                                               shiftKey: c[4], cancelable: true, bubbles: true});
        document.documentElement.style.zoom = "";
        window.dispatchEvent(e);
        var out = [document.documentElement.style.zoom, e.defaultPrevented];
        window.dispatchEvent(new KeyboardEvent("keydown", {key: "0", ctrlKey: true}));
        return out;
      });
    })(%s)""" % json.dumps([c[:5] for c in MODIFIERS]))
    assert got == [[c[5], c[6]] for c in MODIFIERS]


def test_history_keys_go_back_and_forward(demo, program, desktop):
    main, first = start_on(demo, program, desktop, SONDA + "?a=1")
    second = page.navigate(first, SONDA + "?a=2")
    second.wait("window.__sonda.load !== null")
    desktop.x.activate(main.id)
    since = time.time()
    page.key(desktop, main, "ctrl+bracketleft")
    back = page.wait_doc(demo, lambda u: u.endswith("?a=1"), after=since)
    back.wait("window.__sonda.load !== null")
    since = time.time()
    page.key(desktop, main, "ctrl+bracketright")
    page.wait_doc(demo, lambda u: u.endswith("?a=2"), after=since)


# --- new windows ---------------------------------------------------------------


def test_blank_link_and_window_open_navigate_the_main_window(demo, program, desktop):
    main, doc = start_on(demo, program, desktop, SONDA)
    doc.wait("window.__sonda.rimosso !== null")
    desktop.x.activate(main.id)
    windows = {w.id for w in desktop.x.windows()}

    # Links that do not ask for a new window are left to the page.
    assert doc.eval("document.getElementById('l-self').click(); document.getElementById('l-nessuno').click();"
                    " window.__sonda.clic.slice(-2)") == [{"id": "l-self", "annullato": False},
                                                          {"id": "l-nessuno", "annullato": False}]
    assert doc.state("location.hash") == "#nessuno"

    # A real click on a target="_blank" link: the page goes there, in the same window.
    since = time.time()
    page.Mouse(desktop, main).click(doc, "#l-blank")
    landed = page.wait_doc(demo, lambda u: u == SONDA + "?via=blank", after=since)

    # window.open with a URL navigates and hands back no window.
    since = time.time()
    cid = demo.json("POST", "/__comandi", {"doc": landed.id, "js": "String(window.open('/prova/sonda?via=open'))"})["id"]
    opened = page.wait_doc(demo, lambda u: u == SONDA + "?via=open", after=since)
    answer = [o["body"] for o in demo.observations() if o["body"].get("risposta") == cid]
    assert answer and answer[0]["valore"] == "null"

    # Without a URL (or one that cannot be resolved) the page's own window.open runs.
    assert opened.eval("window.open('', '_self') === window") is True
    assert opened.eval("window.open(undefined, '_self') === window") is True
    assert opened.eval("try { window.open('https://[x', '_self'); 'none' } catch (e) { e.name }") == "SyntaxError"
    assert opened.state("location.href") == SONDA + "?via=open"
    assert {w.id for w in desktop.x.windows()} == windows, "a new window appeared"


# --- preview buttons ------------------------------------------------------------

BUTTONS = """(function () {
  return Array.prototype.map.call(document.querySelectorAll("a"), function (a) {
    var b = a.nextElementSibling, btn = b && b.tagName === "BUTTON" ? b : null;
    return {id: a.id, flag: a.__clAnte === true, attr: a.hasAttribute("__clAnte"),
            button: btn && {text: btn.textContent, type: btn.type, style: btn.getAttribute("style"),
                            bg: btn.style.backgroundColor, font: btn.style.font,
                            next: btn.nextElementSibling && btn.nextElementSibling.tagName}};
  });
})()"""
STORAGE_IDS = {"l-rel", "l-abs", "l-query", "l-suffix"}


def test_preview_buttons_beside_stored_file_links(demo, program, desktop):
    main, doc = start_on(demo, program, desktop, SONDA)
    doc.wait("window.__sonda.rimosso !== null")
    anchors = {a["id"]: a for a in doc.state(BUTTONS)}
    for ident, a in anchors.items():
        stored = ident in STORAGE_IDS
        assert a["flag"] is stored and a["attr"] is False, a
        assert bool(a["button"]) is stored, a
    style = anchors["l-rel"]["button"]["style"]
    assert anchors["l-rel"]["button"]["text"] == "Anteprima" and anchors["l-rel"]["button"]["type"] == "button"
    assert anchors["l-rel"]["button"]["bg"] == "transparent"
    assert anchors["l-rel"]["button"]["font"] == "600 12px -apple-system, system-ui, sans-serif"
    for part in ("margin-left: 6px", "padding: 2px 10px", "color: rgb(8, 145, 178)",
                 "border: 1px solid rgb(8, 145, 178)", "border-radius: 8px", "cursor: pointer",
                 "vertical-align: middle"):
        assert part in style, f"{part!r} missing from {style!r}"
    assert doc.state("document.querySelectorAll('button').length") == 4, "a link got two buttons"

    # Anchors added later, and an anchor re-created by the page: a button within one frame.
    added = doc.eval("""new Promise(function (done) {
      var li = document.createElement("li");
      li.innerHTML = '<a id="l-later" href="/storage/v1/object/public/later.pdf">tardi</a>';
      document.getElementById("link").appendChild(li);
      var old = document.getElementById("l-rel"), copy = old.cloneNode(true);
      copy.id = "l-copy";
      old.parentNode.replaceChild(copy, old);
      queueMicrotask(function () { requestAnimationFrame(function () {
        done([document.querySelectorAll("#l-later + button").length,
              document.querySelectorAll("#l-copy + button").length]);
      }); });
    })""")
    assert added == [1, 1], f"buttons one frame after the change: later {added[0]}, re-created {added[1]}"
    assert doc.state("document.querySelectorAll('button').length") == 6

    # A real click on a button: the page goes to the link without its fragment, plus the marker.
    since = time.time()
    page.Mouse(desktop, main).click(doc, "#l-query + button")
    target = SONDA + "?via=anteprima&f=/storage/v1/object/x.pdf#clpreview"
    landed = page.wait_doc(demo, lambda u: u == target, after=since)
    assert landed.state("document.getElementById('l-query').getAttribute('href')").endswith("#sezione")

    # Absolute form; the button's click does not reach the page's own handlers.
    since = time.time()
    clicks = landed.eval("document.querySelector('#l-suffix + button').click(); window.__sonda.clic.length")
    assert clicks == 0, "the button's click went on to the page"
    target = ORIGIN + "/prova/sonda?via=anteprima-assoluta&da=files.storage.localhost#clpreview"
    page.wait_doc(demo, lambda u: u == target, after=since)


# --- badges ----------------------------------------------------------------------

# Badge texts shown before check k (k = 1, 2, ...) and the notifications it must raise.
N, M = "Zentrova", "Zentrova — Messaggi"
BADGE_STEPS = [
    ("1", "1", [(N, "Hai 1 nuova notifica"), (M, "Hai 1 nuovo messaggio")]),
    ("1", " 3 ", [(M, "Hai 3 messaggi non letti")]),
    ("2", "9+", [(N, "Hai 2 notifiche non lette"), (M, "Hai diversi messaggi non letti")]),
    ("9+", "9+", [(N, "Hai diverse notifiche non lette")]),
    ("9+", "100+", []),
    ("5", "100+|2", [(M, "Hai 2 messaggi non letti")]),
    ("2", "2", []),
    ("4", "99+", [(N, "Hai 4 notifiche non lette"), (M, "Hai diversi messaggi non letti")]),
]

SET_BADGES = """(function (n, m) {
  [["nav-notifiche", n], ["nav-messaggi", m]].forEach(function (p) {
    var a = document.getElementById(p[0]);
    Array.prototype.slice.call(a.querySelectorAll(".badge")).forEach(function (s) { s.remove(); });
    p[1].split("|").forEach(function (t) {
      var s = document.createElement("span"); s.className = "badge"; s.textContent = t; a.appendChild(s);
    });
  });
})(%s, %s)"""


def test_badge_rises_raise_notifications(demo, program, desktop):
    # The markup shows 1 and 1 from the start, but the first reading (document start) is 0 and 0.
    _, doc = start_on(demo, program, desktop, SONDA + "?n=1&m=1")
    seen = []  # (arrival time, title, body)

    def collect():
        got = desktop.bus.notifications()
        for n in got[len(seen):]:
            seen.append((time.time(), n["summary"], n["body"]))

    for k, (n, m, _) in enumerate(BADGE_STEPS, 1):
        change_at = doc.start + 8 * (k - 1) + 4
        while time.time() < change_at:
            collect()
            time.sleep(0.05)
        if k > 1:
            doc.eval(SET_BADGES % (json.dumps(n), json.dumps(m)))
    end = doc.start + 8 * len(BADGE_STEPS) + 3
    while time.time() < end:
        collect()
        time.sleep(0.05)

    expected = [(k, title, body) for k, (_, _, calls) in enumerate(BADGE_STEPS, 1) for title, body in calls]
    got = [(round((t - doc.start) / 8), title, body) for t, title, body in seen]
    assert got == expected
    for t, _, _ in seen:
        late = (t - doc.start) % 8
        assert late < 2.5, f"a notification {late:.1f}s after its check"
    first = desktop.bus.notifications()[0]
    assert first["app_name"] == "Zentrova"
    assert doc.state(NO_ERRORS) == []


# --- a bare web view with the script --------------------------------------------


class ScriptDriver:
    def __init__(self, desktop, copies=1):
        generated = os.path.join(BUILD, "generated", "page_script.cpp")
        here = os.path.dirname(os.path.abspath(__file__))
        env = dict(desktop.env)
        self.err = open(os.path.join(desktop.logs, f"driver-{copies}.log"), "wb")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(here, "harness", "script_driver.py"), generated,
             "--copies", str(copies)],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.err)
        self.read(30)

    def read(self, timeout):
        line, _ = expect_line(self, self.proc.stdout, "{", timeout, "script driver")
        return json.loads(line)

    @property
    def returncode(self):
        return self.proc.poll()

    def send(self, cmd, timeout=20):
        self.proc.stdin.write((json.dumps(cmd) + "\n").encode())
        self.proc.stdin.flush()
        out = self.read(timeout)
        assert out["ok"], out
        return out.get("value")

    def open(self, url):
        return self.send({"op": "open", "url": url})

    def js(self, body, timeout=20):
        return self.send({"op": "eval", "js": body}, timeout)

    def wait(self, expr, timeout=15):
        return wait_for(lambda: self.js("return " + expr), timeout, expr, interval=0.1)

    def close(self):
        try:
            self.proc.stdin.write(b'{"op": "quit"}\n')
            self.proc.stdin.flush()
            self.proc.wait(5)
        except Exception:
            self.proc.kill()
            self.proc.wait(5)
        self.err.close()


@pytest.fixture
def driver(request, desktop, demo):
    made = []

    def make(copies=1):
        d = ScriptDriver(desktop, copies)
        made.append(d)
        return d
    demo.start()
    yield make
    for d in made:
        d.close()


STATE = ("({flag: window.__clDesktopInit === true, splash: document.querySelectorAll('#__cl_splash').length,"
         " buttons: document.querySelectorAll('button').length,"
         " open: /\\[native code\\]/.test(String(window.open))})")


@pytest.mark.parametrize("url", [
    f"https://localhost:{demo_mod.PORT}/prova/sonda",
    f"https://files.storage.localhost:{demo_mod.PORT}/storage/v1/object/x.txt",
    "zt://zt.localhost/offline.html",
], ids=["other-host", "storage-host", "embedded-page"])
def test_other_hosts_and_the_embedded_page_get_nothing(driver, url):
    d = driver()
    d.open(url)
    d.wait("document.readyState === 'complete'")
    assert d.js("return " + STATE) == {"flag": False, "splash": 0, "buttons": 0, "open": True}
    d.js("window.dispatchEvent(new KeyboardEvent('keydown', {key: '=', ctrlKey: true})); return null")
    assert d.js("return document.documentElement.style.zoom") == ""


def start_time(d):
    """Wall time the probe ran, just after the script(s): the badge checks come 8 s apart from it."""
    return d.js("return (window.__sonda.epoch + window.__sonda.t0) / 1000")


def until(t):
    while time.time() < t:
        time.sleep(0.05)


def test_second_evaluation_changes_nothing(driver):
    d = driver(copies=2)
    d.open(SONDA)
    d.wait("window.__sonda && window.__sonda.rimosso !== null")
    got = d.js("""
      window.__calls = [];
      // A bridge of the page's own, to count the calls.
      window.__ZENTROVA__ = {invoke: function (c, a) { window.__calls.push([c, a.title, a.body]); return Promise.resolve(null); }};
      window.dispatchEvent(new KeyboardEvent('keydown', {key: '=', ctrlKey: true}));
      return [window.__sonda.inizio.quanti, document.querySelectorAll('#__cl_splash').length,
              window.__sonda.stili.filter(function (s) { return s.opacita === '0'; }).length,
              document.documentElement.style.zoom, document.querySelectorAll('#l-rel + button').length];""")
    assert got == [1, 0, 1, "1.1", 1]
    start = start_time(d)
    until(start + 4)
    d.js("document.querySelector('#nav-notifiche').insertAdjacentHTML('beforeend', '<span>2</span>'); return null")
    until(start + 10)
    assert d.js("return window.__calls") == [["zt_notify", "Zentrova", "Hai 2 notifiche non lette"]]
    assert d.js("return window.__sonda.errori") == []


def test_no_bridge_no_call_no_error(driver):
    d = driver()
    d.open(SONDA)
    d.wait("window.__sonda && window.__sonda.load !== null")
    assert d.js("return typeof window.__ZENTROVA__") == "undefined"
    start = start_time(d)
    d.js("document.querySelector('#nav-notifiche').insertAdjacentHTML('beforeend', '<span id=\"b\">0</span>');"
         "return null")
    # Rises with no bridge, with a bridge whose invoke is no function, with one whose invoke throws.
    for k, setup in enumerate(["", "window.__ZENTROVA__ = {invoke: 42};",
                               "window.__ZENTROVA__ = {invoke: function () { throw new Error('rotto'); }};"], 1):
        until(start + 8 * (k - 1) + 4)
        d.js(setup + "document.getElementById('b').textContent = '%d'; return null" % (k * 2))
    until(start + 8 * 3 + 1)
    assert d.js("return [document.getElementById('b').textContent, window.__sonda.errori]") == ["6", []]
