"""Start-up as a user meets it: the splash window, the reveal of the main
window on its first finished page load, the 10-second fail-safe, the 20-second
watchdog, the offline page and the fatal report of a failed setup."""

import os
import time

from conftest import BUILD
from harness import demo as demo_mod
from harness import steps
from harness.app import MAIN_TITLE, SPLASH_TITLE
from harness.procs import wait_for
from harness.xsession import SCREEN_H, SCREEN_W

SCREEN_CENTER = (SCREEN_W / 2, SCREEN_H / 2)


def test_splash_first_then_main_when_the_first_page_has_loaded(demo, program, desktop):
    demo.start(delay=3)
    program.start()

    splash = steps.splash_shown(desktop)
    assert (splash.w, splash.h) == (420, 280)
    assert splash.undecorated, f"splash has decorations: motif {splash.motif}, frame {splash.frame}"
    assert splash.min_size == splash.max_size == (420, 280), "splash must not be resizable"
    assert splash.above, f"splash is not above other windows: {sorted(splash.net_state)}"
    assert abs(splash.center[0] - SCREEN_CENTER[0]) <= 2 and abs(splash.center[1] - SCREEN_CENTER[1]) <= 2, \
        f"splash not centred: {splash.outer}"

    # The dashboard's load finishes only when its slow image (3 s) has arrived.
    loaded_at = demo.slow_image_request()["t"] + 3
    steps.hold_until(lambda: steps.main_not_shown(desktop) and desktop.x.info(splash.id) is not None,
                     loaded_at - 0.3, "main window hidden and splash open while the dashboard loads")
    main = steps.main_shown(desktop, timeout=max(0, loaded_at - time.time()) + 5)
    steps.gone(desktop, splash.id, what="splash window")
    steps.active(desktop, main.id, what="main window")
    assert desktop.x.one_shown(SPLASH_TITLE) is None


def test_main_window_size_position_and_header(demo, program, desktop):
    demo.start()
    program.start()
    main = steps.main_shown(desktop)
    look = steps.dashboard_look(desktop, main)
    main = desktop.x.info(main.id)

    assert (look.width, look.height) == (1280, 832), f"web content is {look.width}x{look.height}"
    assert 20 <= look.header_height <= 80, f"orange header bar {look.header_height} px high"
    cx, cy = look.center
    assert abs(cx - SCREEN_CENTER[0]) <= 2 and abs(cy - SCREEN_CENTER[1]) <= 2, \
        f"main window not centred: {look}"
    # The minimum size is 900 by 600 of web content: what the window adds around
    # the content (header bar, borders) comes on top of it.
    extra_w = main.w - look.width
    extra_h = main.h - look.height
    assert main.min_size == (900 + extra_w, 600 + extra_h), \
        f"minimum X size {main.min_size} with {extra_w}x{extra_h} px around the content"
    assert main.max_size is None


def test_slow_first_page_reveals_at_ten_seconds_without_focus(demo, program, desktop):
    demo.start(delay=14)
    program.start()
    splash = steps.splash_shown(desktop)
    t_splash = time.time()
    loaded_at = demo.slow_image_request()["t"] + 14

    main = steps.main_shown(desktop, timeout=16)
    t_main = time.time()
    assert 8.5 <= t_main - t_splash <= 12.5, f"main window shown {t_main - t_splash:.1f}s after the splash"
    assert t_main < loaded_at - 1, "main window shown only when the page had loaded"
    steps.gone(desktop, splash.id, timeout=2, what="splash window")

    # Shown without the focus while the page still loads; focused once it has loaded.
    steps.hold_until(lambda: desktop.x.active_id() != main.id, loaded_at - 0.5,
                     "main window without focus before its first load finished")
    steps.active(desktop, main.id, timeout=max(0, loaded_at - time.time()) + 5, what="main window")


def test_watchdog_clears_web_data_and_reloads_dashboard(demo, program, desktop):
    demo.start(hang=True)
    program.start()
    steps.splash_shown(desktop)
    t_splash = time.time()
    first = demo.wait_dashboard_requests(1, timeout=20)[0]
    # The first response set the zt_demo cookie: the hanging image carries it.
    hanging = wait_for(lambda: demo.requests("/__appeso"), 10, "the dashboard's hanging image request")[0]
    assert demo_mod.has_cookie(hanging, "zt_demo"), hanging
    # The reload will be allowed to finish.
    demo.control(dashboard_hang=False)

    main = steps.main_shown(desktop, timeout=16)
    second = demo.wait_dashboard_requests(2, timeout=max(0, t_splash + 26 - time.time()))[1]
    assert 17.5 <= second["t"] - t_splash <= 23, \
        f"dashboard requested again {second['t'] - t_splash:.1f}s after the splash appeared"
    assert second["t"] - first["t"] >= 17
    assert not demo_mod.has_cookie(second, "zt_demo"), f"cookies not cleared: {second['cookie']!r}"
    steps.active(desktop, main.id, timeout=10, what="main window after the reloaded dashboard")


def test_watchdog_acts_only_once(demo, program, desktop):
    demo.start(hang=True)
    program.start()
    steps.splash_shown(desktop)
    second = demo.wait_dashboard_requests(2, timeout=30)[1]
    # A repeating watchdog would ask again about 20 s later.
    steps.hold_until(lambda: len(demo.dashboard_requests()) == 2, second["t"] + 26,
                     "no third request for the dashboard", interval=0.5)
    assert program.started[0].alive()


def test_offline_page_then_dashboard_when_the_service_comes_up(demo, program, desktop):
    started = program.start().started_at
    splash = steps.splash_shown(desktop)
    main = steps.main_shown(desktop)
    steps.gone(desktop, splash.id, what="splash window")
    steps.active(desktop, main.id, what="main window")
    steps.page_becomes(desktop, main, "offline")
    assert desktop.x.info(main.id).title == MAIN_TITLE

    up = time.time()
    demo.start()
    first = demo.wait_dashboard_requests(1, timeout=5 + 3)[0]
    assert first["t"] - up <= 5 + 1.5, f"dashboard asked {first['t'] - up:.1f}s after the service came up"
    steps.page_becomes(desktop, main, "dashboard")
    main = desktop.x.info(main.id)
    assert main.title == MAIN_TITLE
    assert [w.id for w in desktop.x.shown(MAIN_TITLE)] == [main.id]
    # The offline page was the first load: the watchdog (20 s) leaves the dashboard alone.
    steps.hold_until(lambda: len(demo.dashboard_requests()) == 1, started + 24,
                     "a single dashboard load", interval=0.5)


def test_probe_waits_for_the_connect_timeout_then_offline_page(desktop, program):
    with demo_mod.SilentPort():
        t0 = time.time()
        program.start()
        steps.splash_shown(desktop)
        waited = time.time() - t0
        # The splash comes only once the probe has answered: 2.5 s of connecting.
        assert 2.4 <= waited <= 2.5 + 5, f"splash shown {waited:.1f}s after start"
        main = steps.main_shown(desktop)
        steps.page_becomes(desktop, main, "offline")


def test_failed_setup_is_a_fatal_report(program, desktop):
    exe = os.path.join(BUILD, "tests", "zt_fatal_setup")
    assert os.path.exists(exe), f"{os.path.relpath(exe, BUILD)} was not built"
    run = program.start(exe=exe)
    assert run.wait(30) != 0
    lines = run.stderr().splitlines()
    assert any(line.startswith("Failed to setup app: ") and len(line) > len("Failed to setup app: ")
               for line in lines), run.stderr()
