"""Started from a disk image, the program offers to move itself into
/Applications. Each test runs the real program chrooted into a throwaway root
with its own /Volumes and /Applications (see harness/relocation.py)."""

import filecmp
import os
import shutil
import time

import pytest

from conftest import EXE, add_reporter
from harness import relocation as reloc
from harness import steps
from harness.procs import wait_for

UNSHARE = shutil.which("unshare") or "/usr/bin/unshare"

OFFER = r'''display dialog "Zentrova è in esecuzione direttamente dall'immagine disco (DMG).\n\nPer usarla tutti i giorni va copiata nella cartella Applicazioni: altrimenti il disco \"Zentrova\" resterà montato e l'app ripartirà dal DMG a ogni avvio.\n\nVuoi copiarla ora in Applicazioni?" with title "Zentrova" buttons {"Continua comunque", "Sposta in Applicazioni"} default button "Sposta in Applicazioni" with icon caution'''
FAILURE = r'''display dialog "Copia non riuscita.\n\nTrascina manualmente l'icona di Zentrova sulla cartella Applicazioni nella finestra del DMG, poi riapri l'app da lì." with title "Zentrova" buttons {"OK"} default button "OK" with icon stop'''

ODD_VOLUME = "/Volumes/Zentrova \"1\" 'b' $HOME; x"
ODD_NAME = "Zentrova Beta $(touch pwned); `id` 'q\" *.app"


@pytest.fixture
def host_untouched():
    before = reloc.host_roots()
    yield
    assert reloc.host_roots() == before, "the machine's own /Volumes or /Applications changed"


@pytest.fixture
def root(request, host_untouched, desktop):
    r = reloc.Root(desktop, EXE)
    add_reporter(request, lambda: ("recorded children", reloc.log_text(desktop)))
    return r


def start(program, root, exe_inside):
    return program.start(*root.argv(exe_inside), exe=UNSHARE)


def recorded(desktop):
    return [(c["prog"], c["argv"]) for c in desktop.recorders.calls()]


@pytest.mark.parametrize("bundle, dest, volume", [
    ("/Volumes/Zentrova 1/Zentrova.app", "/Applications/Zentrova.app", "/Volumes/Zentrova 1"),
    (f"{ODD_VOLUME}/{ODD_NAME}", f"/Applications/{ODD_NAME}", ODD_VOLUME),
    ("/private/var/folders/zz/T/AppTranslocation/5E2C-11/d/Zentrova.app", "/Applications/Zentrova.app",
     "/Volumes/Zentrova"),
], ids=["volume", "odd-names", "translocated"])
def test_move_copies_restarts_from_applications_and_ejects(root, program, desktop, bundle, dest, volume):
    reloc.install_recorders(desktop, answer=reloc.ANSWER_MOVE)
    exe = root.place_bundle(bundle)
    prog = start(program, root, exe)

    assert prog.wait(30) == 0, prog.stderr()
    exited = time.time()
    # The copy is complete when the program ends.
    assert root.applications() == [os.path.basename(dest)]
    assert filecmp.cmp(root.host(exe), root.host(dest + "/Contents/MacOS/zentrova"), shallow=False)
    with open(root.host(dest + "/Contents/Resources/marker")) as f:
        assert f.read() == bundle
    assert os.path.isfile(root.host(exe)), "the bundle on the disk image must stay"

    wait_for(lambda: desktop.recorders.calls("hdiutil"), 10, "the restart script to eject the volume")
    assert recorded(desktop) == [
        ("osascript", ["-e", OFFER]),
        ("ditto", [bundle, dest]),
        ("open", [dest]),
        ("hdiutil", ["detach", volume]),
    ]
    opened = desktop.recorders.calls("open")[0]["t"]
    ejected = desktop.recorders.calls("hdiutil")[0]["t"]
    assert 0.25 <= opened - exited <= 2.5, f"open ran {opened - exited:.2f}s after the program ended"
    assert 2.7 <= ejected - opened <= 5, f"hdiutil ran {ejected - opened:.2f}s after open"
    # The script shares the program's streams; only hdiutil's are discarded.
    assert "open-out" in prog.stdout() and "open-err" in prog.stderr()
    assert "hdiutil" not in prog.stdout() + prog.stderr()
    assert not os.path.exists(os.path.join(desktop.home, "pwned"))


@pytest.mark.parametrize("older", ["folder", "link"])
def test_older_copy_is_replaced(root, program, desktop, older):
    reloc.install_recorders(desktop, answer=reloc.ANSWER_MOVE)
    exe = root.place_bundle("/Volumes/Zentrova/Zentrova.app")
    dest = root.host("/Applications/Zentrova.app")
    old = dest if older == "folder" else root.host("/Old/Zentrova.app")
    os.makedirs(os.path.join(old, "Contents", "MacOS"))
    for name in ("Contents/MacOS/zentrova", "Contents/only-in-old"):
        with open(os.path.join(old, name), "w") as f:
            f.write("old\n")
    if older == "link":
        os.symlink("/Old/Zentrova.app", dest)

    prog = start(program, root, exe)
    assert prog.wait(30) == 0, prog.stderr()

    assert not os.path.islink(dest)
    assert not os.path.exists(os.path.join(dest, "Contents", "only-in-old"))
    assert filecmp.cmp(root.host(exe), os.path.join(dest, "Contents/MacOS/zentrova"), shallow=False)
    if older == "link":
        # Removed as a link: what it pointed to is left as it was.
        assert sorted(os.listdir(os.path.join(old, "Contents"))) == ["MacOS", "only-in-old"]
        with open(os.path.join(old, "Contents/MacOS/zentrova")) as f:
            assert f.read() == "old\n"


BUNDLE = "/Volumes/Zentrova/Zentrova.app"
DEST = "/Applications/Zentrova.app"


@pytest.mark.parametrize("case, recorders, expected", [
    ("declined", dict(answer=reloc.ANSWER_CONTINUE), [("osascript", ["-e", OFFER])]),
    ("no osascript", dict(osascript=False), []),
    ("copy fails", dict(ditto_ok=False),
     [("osascript", ["-e", OFFER]), ("ditto", [BUNDLE, DEST]), ("osascript", ["-e", FAILURE])]),
], ids=["declined", "no-osascript", "copy-fails"])
def test_without_a_move_the_program_starts_from_the_disk_image(root, program, desktop, case, recorders,
                                                               expected):
    reloc.install_recorders(desktop, **recorders)
    if case == "no osascript":
        assert shutil.which("osascript", path=desktop.env["PATH"]) is None
    prog = start(program, root, root.place_bundle(BUNDLE))

    steps.main_shown(desktop, timeout=30)
    assert prog.alive()
    assert recorded(desktop) == expected
    assert root.applications() == []


def test_second_start_asks_before_handing_over(root, program, desktop):
    reloc.install_recorders(desktop, answer=reloc.ANSWER_CONTINUE)
    exe = root.place_bundle(BUNDLE)
    first = start(program, root, exe)
    main = steps.main_shown(desktop, timeout=30)

    second = start(program, root, exe)
    assert second.wait(20) == 0, second.stderr()
    assert recorded(desktop) == [("osascript", ["-e", OFFER])] * 2
    assert first.alive()
    assert {w.pid for w in desktop.x.windows()} == {main.pid}, "the second start made a window"
