"""Faults and load: many stored-file downloads at once, a server that never answers,
a full disk, a window-state file that cannot be used, and a burst of second starts
during the splash. The program must not crash, block its main window, write outside
the Downloads folder or overwrite a file."""

import http.client
import json
import os
import re
import socket
import subprocess
import time
from urllib.parse import unquote, urlsplit

import pytest

from harness import demo as demo_mod
from harness import page, steps
from harness.app import MAIN_TITLE, SPLASH_TITLE
from harness.procs import wait_for

STORAGE = f"https://files.storage.localhost:{demo_mod.PORT}"


class _StorageConn(http.client.HTTPSConnection):
    """HTTPS to the storage host on loopback, verified against its name."""

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), self.timeout)
        self.sock = self._context.wrap_socket(sock, server_hostname=self.host)


def stored_bytes(demo, url):
    """What the demo serves at url, fetched by the test itself."""
    u = urlsplit(url)
    conn = _StorageConn(u.hostname, u.port, context=demo.ctx, timeout=30)
    try:
        conn.request("GET", u.path + ("?" + u.query if u.query else ""),
                     headers={"User-Agent": demo_mod.CLIENT_AGENT})
        resp = conn.getresponse()
        assert resp.status == 200, f"{url}: HTTP {resp.status}"
        return resp.read()
    finally:
        conn.close()


def start_on_probe(demo, program, desktop):
    """The program started on the probe page; its main window and the document."""
    demo.start()
    demo.control(redirect=page.SONDA)
    since = time.time()
    prog = program.start()
    main = steps.main_shown(desktop)
    doc = page.wait_doc(demo, lambda u: u == page.SONDA, after=since)
    return prog, main, doc


def open_in_frames(doc, urls):
    """Navigates one hidden frame per URL, all in the same task: every navigation meets
    the main window's policy at once."""
    doc.eval("(function (urls) { urls.forEach(function (u) { var f = document.createElement('iframe');"
             " f.style.display = 'none'; f.src = u; document.body.appendChild(f); });"
             f" return urls.length; }})({json.dumps(urls)})")


def answer_time(doc):
    t = time.monotonic()
    assert doc.eval("1 + 1") == 2
    return time.monotonic() - t


def quit_by_closing_main(desktop, prog, main):
    desktop.x.close(main.id)
    assert prog.wait(15) == 0, prog.stderr()[-3000:]


def downloads(desktop):
    folder = os.path.join(desktop.home, "Downloads")
    return {n: os.path.join(folder, n) for n in os.listdir(folder)}


def revealed(desktop):
    return [unquote(urlsplit(u).path) for c in desktop.bus.shown_items() if c["method"] == "ShowItems"
            for u in c["uris"]]


def test_fifty_downloads_at_once_all_arrive_whole_under_distinct_names(demo, program, desktop):
    prog, main, doc = start_on_probe(demo, program, desktop)
    # One name for all: every one after the first must be numbered. Sizes differ, so
    # each file's bytes say which download they belong to.
    sizes = [150_000 + 997 * i for i in range(50)]
    urls = [f"{STORAGE}/partite/clip.bin?dimensione={s}" for s in sizes]
    longest = stored_bytes(demo, urls[-1])
    open_in_frames(doc, urls)

    worst = 0.0
    deadline = time.time() + 90
    while len(revealed(desktop)) < 50:
        assert time.time() < deadline, f"{len(revealed(desktop))} of 50 downloads revealed in 90 s"
        worst = max(worst, answer_time(doc))
        assert worst < 1.0, f"the main window took {worst:.2f} s to answer a script during the downloads"

    files = downloads(desktop)
    assert len(files) == 50, sorted(files)
    assert all(re.fullmatch(r"clip( \(\d+\))?\.bin", n) for n in files), sorted(files)
    assert sorted(revealed(desktop)) == sorted(files.values())
    got = {}
    for name, path in files.items():
        with open(path, "rb") as f:
            data = f.read()
        got[len(data)] = data
        assert data == longest[:len(data)], f"{name}: bytes differ from the stored file"
    assert sorted(got) == sizes, "a download is missing, truncated or doubled"
    assert desktop.recorders.calls("xdg-open") == []
    assert len(demo.requests("/partite/clip.bin")) == 50
    quit_by_closing_main(desktop, prog, main)


def test_server_that_never_answers_keeps_the_download_waiting_not_the_program(demo, program, desktop):
    prog, main, doc = start_on_probe(demo, program, desktop)
    url = f"{STORAGE}/attesa.bin?appeso=1"
    open_in_frames(doc, [url])
    asked = wait_for(lambda: (demo.requests("/attesa.bin") or [None])[0], 20, "the download's request")

    # Connected and waiting: the 30 s connect limit is over, nothing gives up.
    until = asked["t"] + 35
    while time.time() < until:
        assert answer_time(doc) < 1.0, "the main window stopped answering while the download waits"
        assert desktop.recorders.calls("xdg-open") == [], "the waiting download was given up"
        assert revealed(desktop) == [] and downloads(desktop) == {}
        time.sleep(0.5)
    quit_by_closing_main(desktop, prog, main)


@pytest.fixture
def small_disk(desktop):
    """A 1 MiB tmpfs as the Downloads folder (the test runs in its own mount namespace)."""
    folder = os.path.join(desktop.home, "Downloads")
    cp = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs", folder],
                        capture_output=True, text=True, timeout=10)
    assert cp.returncode == 0, f"cannot mount a tmpfs (run through tests/e2e/run.sh): {cp.stderr}"
    yield folder
    subprocess.run(["umount", "-l", folder], capture_output=True, timeout=10)


def test_full_disk_keeps_the_partial_file_and_hands_the_link_to_the_browser(demo, program, desktop, small_disk):
    prog, main, doc = start_on_probe(demo, program, desktop)
    url = f"{STORAGE}/partita-intera.bin?dimensione={4 << 20}"
    open_in_frames(doc, [url])

    opened = wait_for(lambda: desktop.recorders.calls("xdg-open"), 30, "the browser to get the link")
    assert [c["argv"] for c in opened] == [[url]]
    files = downloads(desktop)
    assert list(files) == ["partita-intera.bin"], files
    with open(files["partita-intera.bin"], "rb") as f:
        partial = f.read()
    assert 0 < len(partial) <= 1 << 20
    assert partial == stored_bytes(demo, url)[:len(partial)]
    assert revealed(desktop) == []
    # Nothing else broke: the page answers and the program quits as usual.
    assert answer_time(doc) < 1.0
    quit_by_closing_main(desktop, prog, main)


def _directory(path):
    os.makedirs(path)
    with open(os.path.join(path, "dentro.txt"), "w") as f:
        f.write("resta")


def _fifo(path):
    os.mkfifo(path)  # reading it would wait for a writer for ever


def _loop(path):
    os.symlink(os.path.basename(path), path)


def _huge(path):
    record = {"width": 1001, "height": 701, "x": 10, "y": 10, "maximized": False, "visible": True,
              "decorated": True, "fullscreen": False}
    with open(path, "w") as f:
        f.write(json.dumps({"main": record}))
        f.write(" " * (16 << 20))


@pytest.mark.parametrize("make", [_directory, _fifo, _loop, _huge], ids=["directory", "fifo", "symlink-loop", "huge"])
def test_state_file_that_cannot_be_used_neither_stops_start_nor_exit(demo, program, desktop, make):
    path = desktop.state_file()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    make(path)
    demo.start()
    prog = program.start()
    main = steps.main_shown(desktop)
    look = steps.dashboard_look(desktop, main)
    assert (look.width, look.height) == (1280, 832), "a state that was not read must not be restored"
    quit_by_closing_main(desktop, prog, main)

    if make is _directory:
        assert os.listdir(path) == ["dentro.txt"], "the folder in the way was changed"
    else:
        # Replaced whole by a state file of our own.
        assert os.path.isfile(path) and not os.path.islink(path)
        assert os.path.getsize(path) < 4096
        with open(path) as f:
            assert "main" in json.load(f)
    leftovers = [n for n in os.listdir(os.path.dirname(path)) if n != os.path.basename(path)]
    assert leftovers == [], f"temporary files left: {leftovers}"


def test_twenty_rapid_second_starts_during_the_splash(demo, program, desktop):
    demo.start(delay=8)
    first = program.start()
    splash = steps.splash_shown(desktop)
    loaded_at = demo.slow_image_request()["t"] + 8

    seconds = [program.start() for _ in range(20)]
    deadline = time.time() + 60
    while any(s.alive() for s in seconds):
        assert time.time() < deadline, "second starts still running after 60 s"
        assert len(desktop.x.shown(SPLASH_TITLE)) <= 1, "a second splash window"
        if time.time() < loaded_at - 0.3:
            assert steps.main_not_shown(desktop), "main window shown before the first load"
        time.sleep(0.1)
    failed = [(s.name, s.returncode, s.stderr()[-500:]) for s in seconds if s.returncode != 0]
    assert failed == []
    assert first.alive()

    main = steps.main_shown(desktop, timeout=max(0, loaded_at - time.time()) + 10)
    assert [w.pid for w in desktop.x.shown(MAIN_TITLE)] == [first.pid]
    steps.gone(desktop, splash.id, what="splash window")
    steps.hold_until(lambda: len(demo.dashboard_requests()) == 1, time.time() + 2, "a single dashboard load")
    quit_by_closing_main(desktop, first, main)
