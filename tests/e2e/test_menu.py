"""The application menu: the "Vai" items as the running program exports them,
and what its commands do, chosen by shortcut or by activating the item."""

import json
import os
import time

import pytest

from harness import demo as demo_mod
from harness import gtkapp, page, steps
from harness.procs import wait_for

STORAGE = f"https://files.storage.localhost:{demo_mod.PORT}"
PREVIEW_TITLE = "Anteprima file — ⌘⇧S per scaricare"


@pytest.fixture
def actions(desktop):
    a = gtkapp.App(desktop.bus.address)
    yield a
    a.close()


def start_on_sonda(demo, program, desktop, tag):
    url = page.SONDA + "?menu=" + tag
    demo.start()
    demo.control(redirect=url)
    since = time.time()
    program.start()
    main = steps.main_shown(desktop)
    return main, page.wait_doc(demo, lambda u: u == url, after=since)


def open_preview(desktop, doc, name="tattica.pdf"):
    doc.eval("(location.href = " + json.dumps(f"{STORAGE}/{name}#clpreview") + ", true)")
    return wait_for(lambda: desktop.x.one_shown(PREVIEW_TITLE), 15, "the preview window")


def new_doc(demo, since, url=None):
    return page.wait_doc(demo, (lambda u: u == url) if url else (lambda u: True), after=since)


def test_menu_bar_and_vai_items_as_exported(demo, program, desktop, actions):
    start_on_sonda(demo, program, desktop, "modello")
    bar = actions.menubar()
    assert [title for title, _ in bar] == ["Zentrova", "File", "Edit", "View", "Window", "Help", "Vai"]
    vai = dict(bar)["Vai"]
    commands = [(i["label"], i["target"], i["accel"]) if i else None for i in vai]
    assert commands == [
        ("Informazioni su Zentrova", None, None),
        None,
        ("Indietro", "nav_back", None),
        ("Avanti", "nav_forward", None),
        ("Ricarica", "nav_reload", "<Primary>r"),
        ("Home", "nav_home", "<Primary><Shift>h"),
        ("Scarica file in anteprima", "download_preview", "<Primary><Shift>s"),
        ("Stampa…", "print_page", "<Primary>p"),
        None,
        ("Svuota dati web e ricarica", "reset_webdata", None),
    ]
    assert dict(bar)["Help"] == []


def test_reload_home_back_and_forward_act_on_the_main_window(demo, program, desktop, actions):
    main, doc = start_on_sonda(demo, program, desktop, "navigazione")
    preview = open_preview(desktop, doc)
    steps.active(desktop, preview.id, what="preview window")
    previews = len(wait_for(lambda: demo.requests("/tattica.pdf"), 10, "the preview to load its file"))

    since = time.time()
    page.key(desktop, preview, "ctrl+r")
    reloaded = new_doc(demo, since, doc.url)
    assert reloaded.id != doc.id
    assert len(demo.requests("/tattica.pdf")) == previews, "the preview was reloaded"

    since = time.time()
    page.key(desktop, preview, "ctrl+shift+h")
    demo.wait_dashboard_requests(1, 15, since=since)

    since = time.time()
    actions.activate("menu-item", "nav_back")
    new_doc(demo, since, doc.url)
    since = time.time()
    actions.activate("menu-item", "nav_forward")
    demo.wait_dashboard_requests(1, 15, since=since)


def test_print_opens_the_dialog_for_the_focused_window(demo, program, desktop):
    main, doc = start_on_sonda(demo, program, desktop, "stampa")

    def dialog_for(parent):
        def find():
            for w in desktop.x.windows(classname="zentrova"):
                if w.viewable and w.id not in (main.id, getattr(preview, "id", 0)):
                    trans = desktop.x.tool("xprop", "-id", str(w.id), "WM_TRANSIENT_FOR", check=False).stdout
                    if hex(parent.id) in trans:
                        return w
            return None
        return wait_for(find, 15, f"a print dialog over {parent.title!r}")

    preview = None
    page.key(desktop, main, "ctrl+p")
    d = dialog_for(main)
    desktop.x.close(d.id)
    steps.gone(desktop, d.id, what="print dialog")

    preview = open_preview(desktop, doc)
    page.key(desktop, preview, "ctrl+p")
    d = dialog_for(preview)
    desktop.x.close(d.id)
    steps.gone(desktop, d.id, what="print dialog")


def test_reset_clears_web_data_and_loads_the_service_root(demo, program, desktop, actions):
    _, doc = start_on_sonda(demo, program, desktop, "reset")
    doc.eval("(document.cookie = 'zt_sessione=1; path=/; max-age=3600; secure', document.cookie)")
    since = time.time()
    doc.eval("(location.href = '/imposta-cookie', true)")
    wait_for(lambda: [r for r in demo.requests("/imposta-cookie") if r["t"] >= since], 10, "a cookie page")
    since = time.time()
    actions.activate("menu-item", "reset_webdata")
    root = wait_for(lambda: [r for r in demo.requests() if r["path"] == "/" and r["t"] >= since], 15,
                    "the service root to load")
    assert not root[0]["cookie"], f"cookies survived the reset: {root[0]['cookie']}"
    assert not [r for r in demo.dashboard_requests() if r["t"] >= since], "the reset loaded the dashboard"


def test_preview_download_without_a_preview_does_nothing(demo, program, desktop, actions):
    main, doc = start_on_sonda(demo, program, desktop, "senza-anteprima")
    page.key(desktop, main, "ctrl+shift+s")
    actions.activate("menu-item", "download_preview")
    steps.hold_until(lambda: os.listdir(os.path.join(desktop.home, "Downloads")) == []
                     and desktop.recorders.calls() == [], time.time() + 2, "nothing downloaded")
    assert doc.eval("1 + 1") == 2


def test_without_the_main_window_commands_do_nothing_and_quit_ends(demo, program, desktop, actions):
    main, doc = start_on_sonda(demo, program, desktop, "chiusa")
    preview = open_preview(desktop, doc)
    desktop.x.close(main.id)
    steps.gone(desktop, main.id, what="main window")
    since = time.time()
    for item in ("nav_reload", "nav_home", "nav_back", "nav_forward", "reset_webdata"):
        actions.activate("menu-item", item)
    steps.hold_until(lambda: [r for r in demo.requests() if r["t"] >= since and "tattica" not in r["path"]] == [],
                     time.time() + 2, "no page loads without the main window")
    prog = program.started[0]
    assert prog.alive() and desktop.x.one_shown(PREVIEW_TITLE)

    actions.activate("quit")
    assert prog.wait(15) == 0
    with open(desktop.state_file()) as f:
        state = json.load(f)
    assert {"main", "preview"} <= set(state), state
    assert state["preview"]["width"] == 1000 and state["preview"]["height"] == 820
