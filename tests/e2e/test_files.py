"""Files and navigation in the main window: links to other sites and mail go to
the opener, stored files are fetched by the program itself into the downloads
folder (or shown in the preview window), and files the web view downloads land
there too."""

import hashlib
import json
import os
import time
import urllib.parse

import pytest

from harness import demo as demo_mod
from harness import page, steps
from harness.procs import wait_for

ORIGIN = demo_mod.ORIGIN
STORAGE = f"https://files.storage.localhost:{demo_mod.PORT}"
PREVIEW_TITLE = "Anteprima file — ⌘⇧S per scaricare"


def start_on_sonda(demo, program, desktop, env=None, **demo_options):
    url = page.SONDA + "?file=1"
    demo.start(**demo_options)
    demo.control(redirect=url)
    since = time.time()
    program.start(env=env)
    main = steps.main_shown(desktop)
    return main, page.wait_doc(demo, lambda u: u == url, after=since)


def go(doc, url):
    """Asks the page to navigate to url, as a link would."""
    doc.eval("(location.href = " + json.dumps(url) + ", true)")


def stored(demo, path):
    status, body = demo.call("GET", path)
    assert status == 200
    return body


def downloads(desktop):
    return sorted(os.listdir(os.path.join(desktop.home, "Downloads")))


def wait_files(desktop, n, timeout=15):
    return wait_for(lambda: (lambda f: f if len(f) >= n else None)(downloads(desktop)), timeout,
                    f"{n} file(s) in the downloads folder")


def opened(desktop, url, timeout=10):
    return wait_for(lambda: [c for c in desktop.recorders.calls("xdg-open") if c["argv"] == [url]], timeout,
                    f"xdg-open {url}")


def test_other_sites_and_mail_go_to_the_opener_and_the_page_stays(demo, program, desktop):
    _, doc = start_on_sonda(demo, program, desktop, extra_ports=("8080:http",))
    for url in ("https://www.example.org/partita", "mailto:supporto@zentrova.localhost"):
        go(doc, url)
        opened(desktop, url)
    # A frame from another site is not loaded: its address goes to the opener.
    doc.eval("(function () { var f = document.createElement('iframe');"
             " f.src = 'https://esterno.example.net/widget'; document.body.appendChild(f); return true; })()")
    opened(desktop, "https://esterno.example.net/widget")
    assert doc.eval("location.href") == doc.url, "the main window left its page"

    # Service pages stay in the window, over https and plain http.
    for url in (ORIGIN + "/prova/sonda?dopo=1", f"http://{demo_mod.HOST}:8080/prova/sonda?dopo=2"):
        doc = page.navigate(doc, url)
    assert [c["argv"] for c in desktop.recorders.calls("xdg-open")] == [
        ["https://www.example.org/partita"], ["mailto:supporto@zentrova.localhost"],
        ["https://esterno.example.net/widget"]]


def test_stored_file_is_downloaded_decoded_numbered_and_revealed(demo, program, desktop):
    _, doc = start_on_sonda(demo, program, desktop)
    url = STORAGE + "/cartella/Report%20Q1.pdf"
    expected = stored(demo, "/storage/v1/object/Report%20Q1.pdf")  # same bytes for the same name
    names = ["Report Q1.pdf"] + [f"Report Q1 ({n}).pdf" for n in range(1, 10)]
    for i in range(10):
        go(doc, url)
        wait_files(desktop, i + 1)
    assert downloads(desktop) == sorted(names)
    for name in names:
        with open(os.path.join(desktop.home, "Downloads", name), "rb") as f:
            assert f.read() == expected, name
    shown = wait_for(lambda: (lambda s: s if len(s) >= 10 else None)(desktop.bus.shown_items()), 10,
                     "ten files revealed")
    assert [urllib.parse.unquote(u) for u in shown[0]["uris"]] == \
        ["file://" + os.path.join(desktop.home, "Downloads", "Report Q1.pdf")]
    assert desktop.recorders.calls("xdg-open") == []
    assert doc.eval("location.href") == doc.url


@pytest.mark.parametrize("query, partial", [
    ("stato=403", False),
    ("taglia=1", True),
    ("rimanda=6", False),
], ids=["forbidden", "cut-mid-body", "six-redirects"])
def test_failed_download_goes_to_the_browser(demo, program, desktop, query, partial):
    _, doc = start_on_sonda(demo, program, desktop)
    url = f"{STORAGE}/relazione.pdf?{query}"
    go(doc, url)
    opened(desktop, url, timeout=20)
    files = downloads(desktop)
    if partial:
        assert files == ["relazione.pdf"]
        full = stored(demo, "/storage/v1/object/relazione.pdf")
        with open(os.path.join(desktop.home, "Downloads", files[0]), "rb") as f:
            assert 0 < len(f.read()) < len(full)
    else:
        assert files == []
    assert desktop.bus.shown_items() == []


def test_redirects_and_gzip_are_followed_and_decoded(demo, program, desktop):
    _, doc = start_on_sonda(demo, program, desktop)
    go(doc, f"{STORAGE}/catena.csv?rimanda=5")
    go_after = lambda: go(doc, f"{STORAGE}/compresso.csv?gzip=1")
    wait_files(desktop, 1)
    go_after()
    wait_files(desktop, 2)
    expected = stored(demo, "/storage/v1/object/dati.csv")
    for name in ("catena.csv", "compresso.csv"):
        with open(os.path.join(desktop.home, "Downloads", name), "rb") as f:
            assert f.read() == expected, name
    assert desktop.recorders.calls("xdg-open") == []


def test_without_home_a_stored_file_does_nothing(demo, program, desktop):
    env = dict(desktop.env)
    del env["HOME"]
    _, doc = start_on_sonda(demo, program, desktop, env=env)
    since = time.time()
    go(doc, STORAGE + "/senza-casa.pdf")
    steps.hold_until(lambda: not demo.requests("/senza-casa.pdf") and desktop.recorders.calls() == []
                     and downloads(desktop) == [], since + 3, "no request, no file, no browser")


def test_eight_parallel_downloads_of_one_name_give_eight_files(demo, program, desktop):
    _, doc = start_on_sonda(demo, program, desktop)
    url = STORAGE + "/clip-azione.mp4"
    # Frames navigate too, and the policy acts on each of them.
    doc.eval("(function () { for (var i = 0; i < 8; i++) { var f = document.createElement('iframe');"
             f" f.src = {json.dumps(url)} + '?copia=' + i; document.body.appendChild(f); }} return true; }})()")
    files = wait_files(desktop, 8, timeout=30)
    assert files == sorted(["clip-azione.mp4"] + [f"clip-azione ({n}).mp4" for n in range(1, 8)])
    expected = stored(demo, "/storage/v1/object/clip-azione.mp4")
    for name in files:
        with open(os.path.join(desktop.home, "Downloads", name), "rb") as f:
            assert f.read() == expected, name


def test_preview_window_shows_and_downloads_the_stored_file(demo, program, desktop):
    main, doc = start_on_sonda(demo, program, desktop)
    first = STORAGE + "/tattica.pdf"
    go(doc, first + "#clpreview")
    preview = wait_for(lambda: desktop.x.one_shown(PREVIEW_TITLE), 15, "the preview window")
    wait_for(lambda: demo.requests("/tattica.pdf"), 10, "the preview to load the file")
    assert downloads(desktop) == [], "a preview is not a download"
    assert doc.eval("location.href") == doc.url

    # A second preview reuses the window.
    go(doc, STORAGE + "/formazione.png#clpreview")
    wait_for(lambda: demo.requests("/formazione.png"), 10, "the second preview to load")
    assert len([w for w in desktop.x.windows(PREVIEW_TITLE) if w.viewable]) == 1
    steps.active(desktop, preview.id, what="preview window")

    # Ctrl+Shift+S downloads what the preview shows.
    page.key(desktop, preview, "ctrl+shift+s")
    wait_files(desktop, 1)
    assert downloads(desktop) == ["formazione.png"]


def test_web_view_downloads_go_to_the_downloads_folder_numbered_at_the_first_dot(demo, program, desktop):
    _, doc = start_on_sonda(demo, program, desktop)
    (open(os.path.join(desktop.home, "Downloads", "pacchetto-analisi.zip"), "wb")).close()
    # A link with the download attribute, and an answer the web view cannot show.
    doc.eval("(function () { var a = document.createElement('a'); a.href = '/esporta/statistiche.csv';"
             " a.download = 'statistiche.csv'; document.body.appendChild(a); a.click(); return true; })()")
    doc.eval("(function () { var f = document.createElement('iframe');"
             " f.src = '/esporta/pacchetto-analisi.zip'; document.body.appendChild(f); return true; })()")
    files = wait_files(desktop, 3, timeout=20)
    assert files == ["pacchetto-analisi (1).zip", "pacchetto-analisi.zip", "statistiche.csv"]
    with open(os.path.join(desktop.home, "Downloads", "statistiche.csv"), "rb") as f:
        assert f.read() == stored(demo, "/esporta/statistiche.csv")
    shown = wait_for(lambda: (lambda s: s if len(s) >= 2 else None)(desktop.bus.shown_items()), 10,
                     "both downloads revealed")
    revealed = sorted(os.path.basename(urllib.parse.unquote(s["uris"][0])) for s in shown)
    assert revealed == ["pacchetto-analisi (1).zip", "statistiche.csv"]
