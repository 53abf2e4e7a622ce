"""One running instance: a second start hands over to the first and ends."""

import time

from harness import steps
from harness.app import MAIN_TITLE
from harness.procs import wait_for


def test_second_start_restores_and_focuses_the_first_main_window(demo, program, desktop):
    demo.start()
    first = program.start()
    main = steps.main_shown(desktop)
    steps.active(desktop, main.id, what="main window")
    steps.dashboard_look(desktop, main)
    desktop.x.minimize(main.id)
    wait_for(lambda: (w := desktop.x.info(main.id)) and w.hidden and not w.viewable, 5, "the main window to be minimised")
    wait_for(lambda: desktop.x.active_id() != main.id, 5, "the minimised window to lose the focus")
    loads = len(demo.dashboard_requests())

    second = program.start()
    assert second.wait(10) == 0, second.stderr()

    wait_for(lambda: (w := desktop.x.info(main.id)) and w.viewable and not w.hidden, 5,
             "the main window to be un-minimised")
    steps.active(desktop, main.id, what="main window")
    assert first.alive()
    assert [w.id for w in desktop.x.shown(MAIN_TITLE)] == [main.id]
    # Neither the second start nor un-minimising loads the dashboard again.
    steps.hold_until(lambda: len(demo.dashboard_requests()) == loads, time.time() + 2, "no new dashboard load")


def test_second_start_during_the_splash_changes_nothing_visible(demo, program, desktop):
    demo.start(delay=6)
    program.start()
    splash = steps.splash_shown(desktop)
    loaded_at = demo.slow_image_request()["t"] + 6
    second = program.start()
    assert second.wait(10) == 0, second.stderr()
    steps.hold_until(lambda: steps.main_not_shown(desktop) and desktop.x.info(splash.id) is not None,
                     loaded_at - 0.3, "main window hidden behind the splash until the first load")
    steps.main_shown(desktop, timeout=max(0, loaded_at - time.time()) + 5)


def test_starts_at_once_leave_one_instance(demo, program, desktop):
    demo.start()
    runs = [program.start() for _ in range(5)]
    wait_for(lambda: sum(not r.alive() for r in runs) == 4, 20, "four of five starts to end")
    survivors = [r for r in runs if r.alive()]
    assert len(survivors) == 1
    assert all(r.returncode == 0 for r in runs if r is not survivors[0]), \
        [(r.name, r.returncode, r.stderr()[-300:]) for r in runs]

    main = steps.main_shown(desktop)
    steps.dashboard_look(desktop, main)
    assert [w.pid for w in desktop.x.shown(MAIN_TITLE)] == [survivors[0].pid]
    steps.hold_until(lambda: len(demo.dashboard_requests()) == 1, time.time() + 2, "a single dashboard load")
