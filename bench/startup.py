#!/usr/bin/env python3
"""Start-up of the window: from the process's start to the page's load event, over several runs.

Two ways, alternated run by run so that both see the same load on the machine:
- direct: the window is started as a user starts it, with a library preloaded (startup.c) that
  notes when the libraries are loaded, when the page's load is asked for, when its first bytes
  arrive and when WebKit reports the load finished (after the page's load event). The product
  knows nothing of it.
- driven: the window is started by WebKitWebDriver with --automation, and the load event is read
  from the page's own navigation timing; the driver's session adds its own work to the start.
Either way a two-line launcher notes the wall-clock time and then execs the executable. Run by
startup.sh under Xvfb.
"""

import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

TARGET_MS = 300
LOAD_LIMIT_S = 30


def call(base, method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=timeout) as reply:
        return json.loads(reply.read() or b"null")["value"]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write_launcher(path, app, started, preload=""):
    """A launcher that notes its start in wall-clock nanoseconds, then becomes the app."""
    with open(path, "w") as out:
        out.write(f"#!/bin/sh\ndate +%s%N > '{started}'\n{preload}exec '{os.path.realpath(app)}' \"$@\"\n")
    os.chmod(path, 0o755)
    return path


def read_stamps(path):
    """{name: wall-clock ms} from the preloaded library's notes (the first of each name)."""
    stamps = {}
    try:
        with open(path) as notes:
            for line in notes:
                name, value = line.split()
                stamps.setdefault(name, int(value) / 1e6)
    except (OSError, ValueError):
        pass
    return stamps


def tree_cpu_ms(pid):
    """User plus system CPU time of a process and all its descendants, in ms."""
    tick = os.sysconf("SC_CLK_TCK")
    pending, total = [pid], 0
    while pending:
        current = pending.pop()
        try:
            for task in os.listdir(f"/proc/{current}/task"):
                with open(f"/proc/{current}/task/{task}/children") as children:
                    pending.extend(int(child) for child in children.read().split())
            with open(f"/proc/{current}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass  # ended meanwhile
    return total * 1000 / tick


def fresh(path):
    if os.path.exists(path):
        os.remove(path)


def direct_run(launcher, started, stamps, environment):
    """Times from the process's start (ms): libraries loaded, load asked for, first bytes, loaded."""
    fresh(started)
    fresh(stamps)
    window = subprocess.Popen([launcher], env=environment, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + LOAD_LIMIT_S
        notes = {}
        while "loaded" not in notes and time.monotonic() < deadline and window.poll() is None:
            time.sleep(0.01)
            notes = read_stamps(stamps)
        if "loaded" not in notes:
            raise RuntimeError("the page did not load")
        cpu = tree_cpu_ms(window.pid)
    finally:
        window.terminate()
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()
            window.wait(10)
        time.sleep(0.3)  # WebKit's processes end with their connection to the window
    with open(started) as begin:
        start = int(begin.read()) / 1e6
    times = {name: value - start for name, value in notes.items()}
    times["cpu"] = cpu
    return times


def driven_run(base, launcher, started):
    """Process start to the page's loadEventEnd, in ms."""
    fresh(started)
    capabilities = {"capabilities": {"alwaysMatch": {
        "webkitgtk:browserOptions": {"binary": launcher, "args": ["--automation"]}}}}
    session = call(base, "POST", "/session", capabilities, timeout=90)["sessionId"]
    try:
        script = {"script": """
            const entry = performance.getEntriesByType('navigation')[0];
            return entry && entry.loadEventEnd > 0 ? performance.timeOrigin + entry.loadEventEnd : 0;
        """, "args": []}
        deadline = time.monotonic() + LOAD_LIMIT_S
        loaded = 0
        while not loaded and time.monotonic() < deadline:
            loaded = call(base, "POST", f"/session/{session}/execute/sync", script)
            time.sleep(0.05)
        if not loaded:
            raise RuntimeError("the page did not load")
        with open(started) as begin:
            return loaded - int(begin.read()) / 1e6
    finally:
        try:
            call(base, "DELETE", f"/session/{session}", timeout=20)
        except OSError:
            pass  # already gone with its window


def spread(values):
    return (f"median {statistics.median(values):.0f} ms, min {min(values):.0f} ms, "
            f"max {max(values):.0f} ms over {len(values)} runs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--stamps-library", required=True, help="startup.c, built")
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="korvo-startup-")
    started = os.path.join(folder, "started")
    stamps = os.path.join(folder, "stamps")
    direct_launcher = write_launcher(os.path.join(folder, "launch-direct"), options.app, started,
                                     f"LD_PRELOAD='{options.stamps_library}' STARTUP_STAMPS='{stamps}' ")
    driven_launcher = write_launcher(os.path.join(folder, "launch-driven"), options.app, started)
    # The user's window keeps its local storage: its folders live here, not in the real home.
    environment = dict(os.environ, NO_AT_BRIDGE="1", XDG_DATA_HOME=os.path.join(folder, "data"),
                       XDG_CACHE_HOME=os.path.join(folder, "cache"),
                       XDG_CONFIG_HOME=os.path.join(folder, "config"))

    port = free_port()
    base = f"http://127.0.0.1:{port}"
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, env=dict(os.environ, NO_AT_BRIDGE="1"))
    direct, driven = [], []
    try:
        deadline = time.monotonic() + 15
        while True:
            try:
                if call(base, "GET", "/status", timeout=2)["ready"]:
                    break
            except OSError:
                pass
            if time.monotonic() > deadline:
                print("WebKitWebDriver did not start")
                return 1
            time.sleep(0.1)
        # One start of each warms the disk cache and makes the user's folders, like any later start.
        direct_run(direct_launcher, started, stamps, environment)
        driven_run(base, driven_launcher, started)
        for _ in range(options.runs):
            direct.append(direct_run(direct_launcher, started, stamps, environment))
            driven.append(driven_run(base, driven_launcher, started))
    finally:
        driver.terminate()
        driver.wait(10)

    def median_of(name):
        return statistics.median(run[name] for run in direct)

    loaded = [run["loaded"] for run in direct]
    print(f"start to load event, direct: {spread(loaded)} (target <= {TARGET_MS} ms)")
    print(f"  libraries until main {median_of('ready'):.0f} ms; main until the page is asked for "
          f"{median_of('load_uri') - median_of('ready'):.0f} ms; WebKit's processes until the page's first bytes "
          f"{median_of('committed') - median_of('load_uri'):.0f} ms; the page until its load event "
          f"{median_of('loaded') - median_of('committed'):.0f} ms (medians)")
    print(f"  CPU time of the window's processes until the load event: median {median_of('cpu'):.0f} ms")
    print(f"start to load event under WebKitWebDriver (the page's loadEventEnd): {spread(driven)}")
    return 0 if statistics.median(loaded) <= TARGET_MS else 1


if __name__ == "__main__":
    sys.exit(main())
