"""Window size, position and maximised state survive a restart."""

import json
import os
import time

import pytest

from harness import steps
from harness.app import MAIN_TITLE
from harness.procs import wait_for

FIELDS = {"width": (int, float), "height": (int, float), "x": (int, float), "y": (int, float),
          "prev_x": (int, float), "prev_y": (int, float), "maximized": bool, "visible": bool,
          "decorated": bool, "fullscreen": bool}


def quit_by_closing_main(desktop, prog, main):
    desktop.x.close(main.id)
    assert prog.wait(15) == 0, prog.stderr()[-2000:]


def read_state(desktop):
    path = desktop.state_file()
    assert os.path.exists(path), "no window-state file written at exit"
    with open(path) as f:
        state = json.load(f)
    main = state.get("main")
    assert isinstance(main, dict), state
    for field, kind in FIELDS.items():
        assert isinstance(main.get(field), kind) and not (kind != bool and isinstance(main[field], bool)), \
            f"main.{field} = {main.get(field)!r}"
    return state


def settled_geometry(desktop, wid, differs_from):
    """Waits until the window's X geometry has changed and stays put for a moment."""
    def stable():
        a = desktop.x.info(wid)
        time.sleep(0.3)
        b = desktop.x.info(wid)
        ga, gb = (a.x, a.y, a.w, a.h), (b.x, b.y, b.w, b.h)
        return gb if ga == gb and gb != differs_from else None
    return wait_for(stable, 10, "the window to take its new geometry")


def test_restart_restores_size_and_position_and_waits_for_first_load(demo, program, desktop):
    demo.start()
    first = program.start()
    main = steps.main_shown(desktop)
    before = (main.x, main.y, main.w, main.h)
    desktop.x.move_resize(main.id, 120, 90, 1100, 760)
    moved = settled_geometry(desktop, main.id, before)
    quit_by_closing_main(desktop, first, main)
    state = read_state(desktop)
    assert state["main"]["maximized"] is False

    demo.control(dashboard_delay=3)
    demo.reset()
    program.start()
    loaded_at = wait_for(lambda: demo.requests("/__lento"), 20, "the dashboard's slow image")[0]["t"] + 3
    steps.hold_until(lambda: steps.main_not_shown(desktop), loaded_at - 0.3,
                     "restored main window hidden until its first page has loaded")
    again = steps.main_shown(desktop, timeout=10)
    assert (again.x, again.y, again.w, again.h) == moved, f"had {moved}, restored {again}, file {json.dumps(state)}"


def test_restart_restores_maximised(demo, program, desktop):
    demo.start()
    first = program.start()
    main = steps.main_shown(desktop)
    desktop.x.maximize(main.id)
    wait_for(lambda: desktop.x.info(main.id).maximized, 5, "the main window to be maximised")
    quit_by_closing_main(desktop, first, main)
    state = read_state(desktop)
    assert state["main"]["maximized"] is True, json.dumps(state)

    program.start()
    again = steps.main_shown(desktop)
    wait_for(lambda: desktop.x.info(again.id).maximized, 5, "the restored main window to be maximised")
    restored = desktop.x.info(again.id)
    assert restored.w >= 1900 and restored.h >= 1000, f"maximised window is {restored.w}x{restored.h}"


def seed_state(desktop, **main):
    record = {"width": 1000, "height": 700, "x": 200, "y": 150, "prev_x": 200, "prev_y": 150,
              "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    record.update(main)
    path = desktop.state_file()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump({"main": record}, f)


def test_saved_state_is_applied_at_start(demo, program, desktop):
    # As the program writes it: content size, and the window's top-left (a
    # border line of the window may lie a pixel outside it).
    seed_state(desktop, width=1000, height=700, x=200, y=150)
    demo.start()
    program.start()
    main = steps.main_shown(desktop)
    look = steps.dashboard_look(desktop, main)
    assert (look.width, look.height) == (1000, 700), look
    assert abs(look.left - 200) <= 2 and abs(look.header_top - 150) <= 2, look


def test_saved_maximised_state_is_applied_at_start(demo, program, desktop):
    seed_state(desktop, maximized=True)
    demo.start()
    program.start()
    main = steps.main_shown(desktop)
    wait_for(lambda: desktop.x.info(main.id).maximized, 5, "the main window to come back maximised")


@pytest.mark.parametrize("content", [
    "{not json",
    "",
    "[]",
    '{"main": {"width": "wide", "height": null, "x": [], "maximized": "yes"}}',
    '{"main": {"width": -5, "height": 0, "x": 99999999, "y": -99999999}}',
], ids=["truncated", "empty", "array", "wrong-types", "absurd-values"])
def test_unusable_state_file_does_not_stop_startup(demo, program, desktop, content):
    path = desktop.state_file()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(content)
    demo.start()
    prog = program.start()
    main = steps.main_shown(desktop)
    steps.active(desktop, main.id, what="main window")
    assert prog.alive()
    assert desktop.x.info(main.id).title == MAIN_TITLE
