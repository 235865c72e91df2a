#!/usr/bin/env python3
"""Start-up of the window: from the process's start to the page's load event, over several runs.

The window is started by WebKitWebDriver (the only way to read the page's own clock from outside)
through a two-line wrapper that notes the wall-clock time and then execs the executable; the load
event comes from the page's navigation timing, on the same clock. Run by startup.sh under Xvfb.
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


def write_launcher(folder, app, stamp):
    """A launcher that notes its start in wall-clock nanoseconds, then becomes the app."""
    launcher = os.path.join(folder, "launch")
    with open(launcher, "w") as out:
        out.write(f"#!/bin/sh\ndate +%s%N > '{stamp}'\nexec '{os.path.realpath(app)}' \"$@\"\n")
    os.chmod(launcher, 0o755)
    return launcher


def one_run(base, launcher, stamp):
    capabilities = {"capabilities": {"alwaysMatch": {
        "webkitgtk:browserOptions": {"binary": launcher, "args": ["--automation"]}}}}
    session = call(base, "POST", "/session", capabilities, timeout=90)["sessionId"]
    try:
        script = {"script": """
            const entry = performance.getEntriesByType('navigation')[0];
            return entry && entry.loadEventEnd > 0 ? performance.timeOrigin + entry.loadEventEnd : 0;
        """, "args": []}
        deadline = time.monotonic() + 30
        loaded = 0
        while not loaded and time.monotonic() < deadline:
            loaded = call(base, "POST", f"/session/{session}/execute/sync", script)
            time.sleep(0.05)
        if not loaded:
            raise RuntimeError("the page did not load")
        with open(stamp) as started:
            return loaded - int(started.read()) / 1e6
    finally:
        try:
            call(base, "DELETE", f"/session/{session}", timeout=20)
        except OSError:
            pass  # already gone with its window


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()

    port = free_port()
    base = f"http://127.0.0.1:{port}"
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, env=dict(os.environ, NO_AT_BRIDGE="1"))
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
        folder = tempfile.mkdtemp(prefix="korvo-startup-")
        stamp = os.path.join(folder, "started")
        launcher = write_launcher(folder, options.app, stamp)
        one_run(base, launcher, stamp)  # warms the disk cache, like any start after the first
        times = [one_run(base, launcher, stamp) for _ in range(options.runs)]
    finally:
        driver.terminate()
        driver.wait(10)
    median = statistics.median(times)
    print(f"start to load event: median {median:.0f} ms, min {min(times):.0f} ms, max {max(times):.0f} ms "
          f"over {len(times)} runs (target <= {TARGET_MS} ms)")
    return 0 if median <= TARGET_MS else 1


if __name__ == "__main__":
    sys.exit(main())
