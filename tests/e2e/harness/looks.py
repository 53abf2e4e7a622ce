"""What a window shows, read from screen pixels: the orange header bar, the
web content below it, and which page that content is."""

import dataclasses

ORANGE = (249, 115, 22)          # header bar and main window background, #F97316
DASHBOARD_SIDEBAR = (11, 31, 51)  # the demo dashboard's sidebar, #0b1f33
OFFLINE_NAVY = (27, 55, 104)     # the offline page's tile and logo, #1b3768


def near(p, rgb, tol=12):
    return all(abs(a - b) <= tol for a, b in zip(p, rgb))


@dataclasses.dataclass
class MainLook:
    header_top: int
    header_bottom: int   # one past the header bar's last row
    left: int            # the web content's rectangle; right and bottom are one past it
    right: int
    top: int
    bottom: int

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    @property
    def header_height(self):
        return self.header_bottom - self.header_top

    @property
    def center(self):
        """Centre of header bar and content together."""
        return (self.left + self.right) / 2, (self.header_top + self.bottom) / 2


def header_band(img, win, tol=12):
    """(top, bottom) rows of the orange band at the top of a window, or None."""
    x0, x1 = max(0, win.x), min(img.width, win.x + win.w)
    y0, y1 = max(0, win.y), min(img.height, win.y + win.h)
    xs = range(x0, x1, 4)
    rows = [sum(1 for x in xs if near(img.pixel(x, y), ORANGE, tol)) / max(1, len(xs)) for y in range(y0, y1)]
    band = [i for i, f in enumerate(rows) if f > 0.5]
    if not band:
        return None
    top = bottom = band[0]
    while bottom < len(rows) and rows[bottom] > 0.5:
        bottom += 1
    return y0 + top, y0 + bottom


def measure_dashboard_window(img, win):
    """Header bar and web content of a main window showing the demo dashboard.

    The dashboard's sidebar fills the page's left edge from top to bottom, and
    the page's top bar is white up to the page's right edge."""
    band = header_band(img, win)
    if band is None:
        return None
    top, bottom = band
    x1 = min(img.width, win.x + win.w)
    # First row of the page: a border line may separate it from the header bar.
    for y in range(bottom, min(img.height, bottom + 4)):
        xs = [x for x in range(max(0, win.x), x1) if near(img.pixel(x, y), DASHBOARD_SIDEBAR)]
        if len(xs) > 100:
            break
    else:
        return None
    left = xs[0]
    right = left
    while right < x1 and near(img.pixel(right, y), DASHBOARD_SIDEBAR):
        right += 1
    while right < x1 and near(img.pixel(right, y), (255, 255, 255), 3):
        right += 1
    content_top = y
    while y < img.height and near(img.pixel(left + 4, y), DASHBOARD_SIDEBAR):
        y += 1
    return MainLook(top, bottom, left, right, content_top, y)


def page_kind(img, win):
    """'dashboard', 'offline' or 'other', from the web content below the header bar."""
    band = header_band(img, win)
    top = band[1] if band else win.y
    left, right = win.x, win.x + win.w
    bottom = min(img.height, win.y + win.h)
    strip = [(x, y) for y in range(top + 8, bottom - 8, 8) for x in range(left + 2, left + 200, 8)]
    if strip and sum(near(img.pixel(x, y), DASHBOARD_SIDEBAR) for x, y in strip) > 0.8 * len(strip):
        return "dashboard"
    cx0, cx1 = (left + right) // 2 - 300, (left + right) // 2 + 300
    navy = sum(1 for y in range(top, bottom, 2) for x in range(max(0, cx0), min(img.width, cx1), 2)
               if near(img.pixel(x, y), OFFLINE_NAVY, 10))
    if navy * 4 > 3000:
        return "offline"
    return "other"
