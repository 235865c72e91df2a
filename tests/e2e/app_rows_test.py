#!/usr/bin/env python3
"""The rows the real window shows of a big site, at the default, the smallest and a large window.

Run by run_app_rows_test.sh. Like app_scan_test.py, whose pieces it uses, it starts the site
(korvo_big_site, 252 units) and runs itself again inside the site's scanner namespace under Xvfb.
Inside, it scans the site's range as a person would, then gives the window each size and counts the
rows in view whole: below the table's sticky header and above its bottom edge. It prints the count
at each size and checks it against the least the list must show there (a count, never a time). It
also opens a row's menu with a right click and copies the unit's MAC through it (read back with
xclip on the same display).
Every wait is bounded. Prints one line per check and "N passed, N failed".
"""

import argparse
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, here)
from webdriver import expect, wait_for  # noqa: E402
from app_scan_test import (  # noqa: E402
    click, clipboard, drive_app_inside, run_beside_site, scan_the_range, script_element, wait_for_toast)

UNITS = 252
SCAN_LIMIT = 120  # seconds; a sweep of the site takes a few
FILL_LIMIT = 90  # seconds for the rows to be put in the page after the scan
# Each window size with the whole rows it must show at least. Below 900 px firmware and status are
# lines under the product, read whole rather than cut, so a row there takes two lines or three.
SIZES = (((560, 760), 10), ((440, 600), 5), ((1400, 1000), 25))
# Large enough for the largest window.
SCREEN = "1600x1200x24"

ROWS_IN_VIEW = """
    const wrap = document.querySelector('.table-wrap');
    const top = document.querySelector('thead tr').getBoundingClientRect().bottom;
    const box = wrap.getBoundingClientRect();
    const bottom = box.top + wrap.clientTop + wrap.clientHeight;
    return Array.from(document.querySelectorAll('#results tr[data-key]'), (tr) => tr.getBoundingClientRect())
      .filter((row) => row.top >= top - 0.5 && row.bottom <= bottom + 0.5).length;
"""

# Resolves after the page has laid out and drawn a frame at its present size.
AFTER_A_FRAME = "requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](null)));"


def run_checks(session, checks, options):
    def scan_lists_every_unit():
        if not wait_for(lambda: session.run("return document.getElementById('adapter').value;") == options.scanner,
                        30):
            raise AssertionError("the site's adapter is not offered")
        if not wait_for(lambda: session.run("return document.getElementById('ip-start').value;"), 15):
            raise AssertionError("the range was not filled from the adapter")
        scan_the_range(session, options)
        started = time.monotonic()

        def finished():
            return session.run("""
                return document.getElementById('scan-btn').textContent === 'Scan' &&
                       document.getElementById('progress-text').textContent;
            """) or ""

        wait_for(lambda: finished().startswith("Scan complete"), SCAN_LIMIT, step=0.25)
        print(f"      the scan ended after {time.monotonic() - started:.1f} s: {finished()}", flush=True)
        if f"{UNITS} units found" not in finished():
            raise AssertionError(f"not every unit listed: {finished()!r}")
        listed = lambda: session.run("return document.querySelectorAll('#results tr[data-key]').length;")  # noqa: E731
        # A list that arrives at once is put in the page in steps, one frame each: on a slow machine
        # (or a debug build under Xvfb) that takes a while after the scan's end.
        if not wait_for(lambda: listed() == UNITS, FILL_LIMIT, step=0.25):
            raise AssertionError(f"{listed()} rows in the table")
        print(f"      all rows in the table {time.monotonic() - started:.1f} s after Scan", flush=True)

    def rows_in_view_at_each_size():
        # Counted from the list's top, as it is after a scan.
        session.run("document.querySelector('.table-wrap').scrollTop = 0;")
        short = []
        for (width, height), least in SIZES:
            session.window_rect({"width": width, "height": height})
            wait_for(lambda: (session.window_rect()["width"], session.window_rect()["height"]) == (width, height), 5)
            rect = session.window_rect()
            session.run_async(AFTER_A_FRAME)
            rows = session.run(ROWS_IN_VIEW)
            print(f"      {rect['width']} x {rect['height']}: {rows} whole rows in view (at least {least})",
                  flush=True)
            if (rect["width"], rect["height"]) != (width, height) or rows < least:
                short.append(f"{rect['width']} x {rect['height']}: {rows}")
        expect(short, [], "window sizes with too few rows in view")

    def right_click_opens_the_row_menu():
        # The row of the third unit, scrolled into the table's view as a person would.
        spot = session.run("""
            const row = document.querySelectorAll('#results tr[data-key]')[2];
            row.scrollIntoView({block: 'center'});
            const box = row.getBoundingClientRect();
            return {x: Math.round(box.left + 30), y: Math.round(box.top + box.height / 2),
                    mac: row.querySelector('.mac').textContent};
        """)
        session.call("POST", session.path("/actions"), {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": spot["x"], "y": spot["y"], "origin": "viewport"},
                        {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}]}]})
        items = lambda: session.run(  # noqa: E731
            "return Array.from(document.querySelectorAll('#row-menu [role=menuitem]'), (item) => item.textContent);")
        if not wait_for(lambda: items() == ["Copy IP", "Copy MAC", "Open", "Check again", "Edit note…"], 5):
            raise AssertionError(f"the row's menu: {items()}")
        click(session, script_element(session, "return document.querySelectorAll('#row-menu [role=menuitem]')[1];"))
        wait_for_toast(session, f"Copied {spot['mac']}")
        expect(clipboard(), spot["mac"], "clipboard")
        expect(session.run("return document.getElementById('row-menu').hidden;"), True, "menu hidden after use")

    checks.check(f"Scan lists all {UNITS} units of the big site", scan_lists_every_unit)
    checks.check("a right click on a row opens its menu, and Copy MAC copies the unit's MAC",
                 right_click_opens_the_row_menu)
    checks.check("the list shows enough whole rows at 560 x 760, 440 x 600 and 1400 x 1000",
                 rows_in_view_at_each_size)


def run_inside(options):
    environment = dict(os.environ, NO_AT_BRIDGE="1")
    return drive_app_inside(options, environment, lambda session, checks: run_checks(session, checks, options))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", help="the build folder, with korvo_big_site (first role)")
    parser.add_argument("--app", required=True)
    parser.add_argument("--log", required=True, help="where the driver's and the window's output goes")
    parser.add_argument("--limit", type=float, default=300, help="seconds for the whole run in the namespace")
    parser.add_argument("--inside", action="store_true", help="the second role, in the scanner namespace")
    parser.add_argument("--scanner", help="the scanner's address, the adapter the page offers")
    parser.add_argument("--first", help="the first address of the units' range")
    parser.add_argument("--last", help="the last address of the units' range")
    options = parser.parse_args()
    if options.inside:
        return run_inside(options)
    return run_beside_site(os.path.join(options.build, "korvo_big_site"), __file__,
                           ["--app", options.app, "--log", options.log], options.limit, SCREEN)


if __name__ == "__main__":
    sys.exit(main())
