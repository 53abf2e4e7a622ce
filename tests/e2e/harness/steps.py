"""Waits on what the user would see, shared by the scenarios."""

import time

from . import looks
from .app import MAIN_TITLE, SPLASH_TITLE
from .procs import wait_for


def splash_shown(desktop, timeout=20):
    return wait_for(lambda: desktop.x.one_shown(SPLASH_TITLE), timeout, "the splash window to be shown")


def main_shown(desktop, timeout=20):
    return wait_for(lambda: desktop.x.one_shown(MAIN_TITLE), timeout, "the main window to be shown")


def main_not_shown(desktop):
    return desktop.x.one_shown(MAIN_TITLE) is None


def gone(desktop, wid, timeout=5, what="window"):
    """Waits until the X window no longer exists (closed, not merely hidden)."""
    wait_for(lambda: desktop.x.info(wid) is None, timeout, f"the {what} {hex(wid)} to be closed")


def active(desktop, wid, timeout=5, what="window"):
    wait_for(lambda: desktop.x.active_id() == wid, timeout, f"the {what} {hex(wid)} to have the focus")


def dashboard_look(desktop, win, timeout=15):
    """Waits until the window paints the dashboard and measures header and content."""
    def measured():
        return looks.measure_dashboard_window(desktop.x.grab(), desktop.x.info(win.id) or win)
    return wait_for(measured, timeout, "the dashboard to be painted in the main window", interval=0.5)


def page_becomes(desktop, win, kind, timeout=15):
    def check():
        w = desktop.x.info(win.id)
        return w is not None and looks.page_kind(desktop.x.grab(), w) == kind
    wait_for(check, timeout, f"the main window to show the {kind} page", interval=0.5)


def hold_until(check, until, what, interval=0.1):
    """check() must hold at every poll until wall time `until`."""
    while time.time() < until:
        value = check()
        assert value, f"{what} stopped holding {until - time.time():.1f}s early"
        time.sleep(interval)
