#!/usr/bin/env python3
"""The CPU the real window spends while listening with nothing changing.

    bench/window_listening_cpu.py BUILD_DIR [--runs N] [--quiet SECONDS]

BUILD_DIR is a build with the window (preset debug or release) and korvo_unit_site. Each run starts
the simulated site (korvo_unit_site, in network namespaces of its own) and runs this script again in
the site's scanner namespace under Xvfb, as tests/e2e/app_scan_test.py does: WebKitWebDriver starts
korvo37-ip-scanner with --automation, the page scans the site's range with "Keep listening" on, and
once it listens and the rows have stayed the same for a while, the CPU time (user plus system, from
/proc/PID/stat) of the window's process and of every process under it (WebKitWebProcess,
WebKitNetworkProcess) is read before and after a quiet stretch in which nothing drives the page.
The Xvfb server of the run is read too and shown apart: it draws what the window paints.
Prints one line per process kind and the total as CPU seconds per minute. To compare two pages,
build the window with KORVO_UI_DIST set to each in turn and run this script after each build.
"""

import argparse
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from webdriver import wait_for  # noqa: E402
from app_scan_test import click, drive_app_inside, element, run_beside_site, type_into  # noqa: E402

LISTEN_LIMIT = 120  # seconds for the scan to reach listening
STILL_SECONDS = 10  # the rows must stay the same this long before the quiet stretch
SETTLE_LIMIT = 90  # seconds to wait for the rows to stay the same
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")

STATE = """
    return {button: document.getElementById('scan-btn').textContent,
            text: document.getElementById('progress-text').textContent,
            rows: document.querySelectorAll('#results tr').length};
"""


def stat_of(pid):
    """(parent pid, command name, CPU ticks) of a process, or None when it has gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            text = stat.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    # Fields after the command's closing parenthesis: state, ppid, ... utime and stime 12th and 13th.
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), name, int(fields[11]) + int(fields[12])


def all_processes():
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = stat_of(int(entry))
            if stat:
                found[int(entry)] = stat
    return found


def window_processes(app):
    """{pid: (name, ticks)} of the window's process and every process under it."""
    app = os.path.realpath(app)
    processes = all_processes()
    roots = []
    for pid in processes:
        try:
            if os.readlink(f"/proc/{pid}/exe") == app:
                roots.append(pid)
        except OSError:
            pass
    tree = set(roots)
    grown = True
    while grown:
        grown = False
        for pid, (parent, _, _) in processes.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grown = True
    return {pid: (full_name(pid, processes[pid][1]), processes[pid][2]) for pid in tree}


def full_name(pid, name):
    """The executable's file name: the kernel's command name is cut to 15 characters."""
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return name


def xvfb_process():
    """{pid: (name, ticks)} of the Xvfb server of this run's display."""
    display = os.environ.get("DISPLAY", "")
    for pid, (_, name, ticks) in all_processes().items():
        if name == "Xvfb":
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    if display.encode() in cmdline.read().split(b"\0"):
                        return {pid: (name, ticks)}
            except OSError:
                pass
    return {}


def used(before, after):
    """CPU seconds per process name between two readings, of the processes in both."""
    by_name = {}
    for pid, (name, ticks) in after.items():
        if pid in before:
            by_name[name] = by_name.get(name, 0.0) + (ticks - before[pid][1]) / TICKS_PER_SECOND
    return by_name


def listen_and_measure(session, checks, options):
    def scan_with_listening():
        if not wait_for(lambda: session.run("return document.getElementById('ip-start').value;"), 30):
            raise AssertionError("the range was not filled from the adapter")
        type_into(session, "#ip-start", options.first)
        type_into(session, "#ip-end", options.last)
        if not session.run("return document.getElementById('keep-listening').checked;"):
            click(session, element(session, "#keep-listening"))
        click(session, element(session, "#scan-btn"))
        if not wait_for(lambda: session.run(STATE)["button"] == "Stop listening", LISTEN_LIMIT, step=0.5):
            raise AssertionError(f"not listening within {LISTEN_LIMIT} s: {session.run(STATE)}")

    def rows_stay_the_same():
        last, since = session.run(STATE), time.monotonic()
        deadline = since + SETTLE_LIMIT
        while time.monotonic() - since < STILL_SECONDS:
            if time.monotonic() > deadline:
                raise AssertionError(f"the page kept changing for {SETTLE_LIMIT} s: {last}")
            time.sleep(1)
            now = session.run(STATE)
            if now != last:
                last, since = now, time.monotonic()
        print(f"      listening: {last['rows']} rows, {last['text']!r}", flush=True)

    def quiet_stretch():
        before_state = session.run(STATE)
        before = window_processes(options.app)
        before_x = xvfb_process()
        if not before:
            raise AssertionError("no window process found")
        started = time.monotonic()
        time.sleep(options.quiet)  # nothing touches the page meanwhile
        elapsed = time.monotonic() - started
        after = window_processes(options.app)
        after_x = xvfb_process()
        after_state = session.run(STATE)
        if after_state != before_state:
            raise AssertionError(f"the page changed during the quiet stretch: {before_state} -> {after_state}")
        per_minute = 60.0 / elapsed
        window = used(before, after)
        gone = set(before) - set(after)
        if gone:
            print(f"      processes that ended meanwhile (not counted): {sorted(gone)}", flush=True)
        for name, seconds in sorted(window.items()):
            print(f"      {name}: {seconds * per_minute:.2f} CPU s/min", flush=True)
        for name, seconds in used(before_x, after_x).items():
            print(f"      {name} (apart): {seconds * per_minute:.2f} CPU s/min", flush=True)
        print(f"RESULT window and web processes: {sum(window.values()) * per_minute:.2f} CPU s/min "
              f"over {elapsed:.1f} s, load average {os.getloadavg()[0]:.1f}", flush=True)

    checks.check("the page scans the site and listens", scan_with_listening)
    checks.check("the rows stay the same", rows_stay_the_same)
    checks.check("the quiet stretch is measured", quiet_stretch)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", help="the build folder, with the window and korvo_unit_site")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--quiet", type=float, default=60, help="seconds of listening measured")
    parser.add_argument("--inside", action="store_true", help="the second role, in the scanner namespace")
    parser.add_argument("--app")
    parser.add_argument("--log")
    parser.add_argument("--scanner")
    parser.add_argument("--first")
    parser.add_argument("--last")
    options = parser.parse_args()
    if options.inside:
        environment = dict(os.environ, NO_AT_BRIDGE="1")
        return drive_app_inside(options, environment,
                                lambda session, checks: listen_and_measure(session, checks, options))
    build = os.path.abspath(options.build)
    app = os.path.join(build, "korvo37-ip-scanner")
    failed = 0
    for run in range(options.runs):
        print(f"run {run + 1} of {options.runs}", flush=True)
        failed += run_beside_site(os.path.join(build, "korvo_unit_site"), __file__,
                                  ["--app", app, "--log", os.path.join(build, "window-listening-cpu.log"),
                                   "--quiet", str(options.quiet)],
                                  LISTEN_LIMIT + SETTLE_LIMIT + options.quiet + 120) != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
