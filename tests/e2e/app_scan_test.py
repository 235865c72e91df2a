#!/usr/bin/env python3
"""The real window scans a site of simulated units, driven through WebKitWebDriver under Xvfb.

Run by run_app_scan_test.sh. In its first role this script starts korvo_unit_site, which builds the
units in network namespaces of their own and names the scanner namespace, then runs itself again
inside that namespace under Xvfb (--inside): the driver, the window and every socket of the scan
live there, next to the units and nowhere else. The site is stopped however the run ends.

Inside, the checks use the page as a person would: type a range, untick listening, press Scan, wait
for the table, read the rows, press Copy (the clipboard is read back with xclip on the same
display) and Export CSV (the automation stand-in of the save dialog answers a folder of the test).
Every wait is bounded. Prints one line per check and "N passed, N failed".
"""

import argparse
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from webdriver import (  # noqa: E402
    Checks, Session, WebDriverError, driver_ready, expect, free_port, stop_driver, wait_for)

TITLE = "Korvo 37 IP Scanner"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the key of an element reference in WebDriver
SCAN_LIMIT = 120  # seconds; a scan of the site takes a few

IP_BUTTON_TITLES = {"Copy: Copy the IP address", "Open: Open the unit's status page in the browser"}
MAC_BUTTON_TITLES = {"Copy: Copy the MAC address"}


def row(product, meta, ips, mac, via, starting=()):
    # Every address of these units answers on the same interface, shown on each address's line.
    return {"badge": product, "meta": list(meta), "ips": [list(line) for line in ips],
            "mac": [[mac, ["Copy"]]], "via": [via] * len(ips), "starting": list(starting)}


ORB = ["badge orb", "ORB"]
SPIRE = ["badge spire", "Spire"]
UNKNOWN = ["badge unknown", "Korvo 37"]
COPY_OPEN = ["Copy", "Open"]

# The site as the table must show it, in table order (by first address); the device of another
# vendor at 10.77.0.16 is no row.
EXPECTED_ROWS = [
    row(ORB, ["Firmware 1.4.2", "Ready"], [["10.77.0.10", COPY_OPEN]], "02:4B:37:00:00:0A", "via Ethernet port"),
    row(ORB, ["Firmware 1.3.0", "Ready"], [["10.77.0.11", COPY_OPEN]], "02:4B:37:00:00:0B", "via Wi-Fi"),
    row(SPIRE, ["Firmware 2", "Ready"], [["10.77.0.12", COPY_OPEN]], "02:4B:37:00:00:0C", "via Ethernet port"),
    row(SPIRE, ["Firmware 3.1", "Ready"], [["10.77.0.13", COPY_OPEN], ["10.77.0.21", ["Copy"]]],
        "02:4B:37:00:00:0D", "via Ethernet port"),
    row(ORB, [], [["10.77.0.14", ["Copy"]]], "02:4B:37:00:00:0E", "via Wi-Fi", ["Starting up…"]),
    # Identified, but it gave no firmware: one of the oldest units, to be upgraded.
    row(ORB, ["Firmware unknown"], [["10.77.0.15", COPY_OPEN]], "02:4B:37:00:00:0F", "via Ethernet port"),
    row(UNKNOWN, ["Firmware 0.9", "Status: UPDATING"], [["10.77.0.17", COPY_OPEN]], "02:4B:37:00:00:11", "via eth1"),
]

EXPECTED_CSV = (
    b"\xef\xbb\xbfProduct,IP Address,MAC Address,Interface,Firmware,Status\r\n"
    b"ORB,10.77.0.10,02:4B:37:00:00:0A,eth0,1.4.2,OK\r\n"
    b"ORB,10.77.0.11,02:4B:37:00:00:0B,wlan0,1.3.0,OK\r\n"
    b"Spire,10.77.0.12,02:4B:37:00:00:0C,eth0,2,OK\r\n"
    b"Spire,10.77.0.13 10.77.0.21,02:4B:37:00:00:0D,eth0,3.1,OK\r\n"
    b"ORB,10.77.0.14,02:4B:37:00:00:0E,apcli0,,Starting up\r\n"
    b"ORB,10.77.0.15,02:4B:37:00:00:0F,eth0,,\r\n"
    b"Korvo 37,10.77.0.17,02:4B:37:00:00:11,eth1,0.9,UPDATING\r\n"
)

# What each row shows, read from the page's DOM.
READ_ROWS = """
    const texts = (nodes) => Array.from(nodes, (node) => node.textContent);
    const lineText = (line) => Array.from(line.childNodes)
      .filter((node) => node.nodeName !== 'BUTTON' && !node.classList?.contains('via')).map((node) => node.textContent).join('').trim();
    const lines = (cell) => Array.from(cell.querySelectorAll('.value'),
      (line) => [lineText(line), texts(line.querySelectorAll('button'))]);
    const titles = (cell) => Array.from(cell.querySelectorAll('button'), (b) => b.textContent + ': ' + b.title);
    return Array.from(document.querySelectorAll('#results tr'), (tr) => {
      const [product, ips, mac] = tr.cells;
      const badge = product.querySelector('.badge');
      return {
        badge: badge ? [badge.className, badge.textContent] : null,
        meta: texts(product.querySelectorAll('.meta')),
        ips: lines(ips),
        mac: lines(mac),
        via: texts(ips.querySelectorAll('.via')).concat(texts(mac.querySelectorAll('.via'))),
        starting: texts(mac.querySelectorAll('.starting')),
        ipTitles: titles(ips),
        macTitles: titles(mac),
      };
    });
"""


# ---- the first role: the site, and this script again inside it ----

def read_site_line(site, limit):
    """The site's "site ..." line, or None when it ended or took longer than limit seconds."""
    deadline = time.monotonic() + limit
    pending = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([site.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(site.stdout.fileno(), 4096)
        if not chunk:
            break
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            text = line.decode(errors="replace")
            if text.startswith("site "):
                return text
            print(f"      site: {text}", flush=True)
    return None


def stop_site(site):
    """Closing its input ends the site, which deletes its namespaces; signals only if it hangs."""
    site.stdin.close()
    for stop in (None, site.terminate, site.kill):
        if stop:
            stop()
        try:
            site.wait(20)
            return
        except subprocess.TimeoutExpired:
            pass


def stop_group(process):
    """Ends the process group of the run inside the namespace (Xvfb, driver, window, checks)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(10)
            return
        except subprocess.TimeoutExpired:
            pass


def run_beside_site(site_program, script, arguments, limit, screen="1280x1024x24"):
    """Starts a site program and runs `script --inside ARGUMENTS` in its scanner namespace under Xvfb.

    The site's addresses are added as --scanner, --first and --last. Answers the inner run's exit
    status; the site is stopped however the run ends.
    """
    # A stop by `timeout` or ctest must still clean up: SIGTERM unwinds through the finally blocks.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    name = os.path.basename(site_program)
    site = subprocess.Popen([site_program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        line = read_site_line(site, 60)
        if line is None:
            print(f"FAIL  {name} did not report its site")
            return 1
        _, namespace, scanner, first, last = line.split()
        inside = subprocess.Popen(
            ["ip", "netns", "exec", namespace, "xvfb-run", "-a", "-s", f"-screen 0 {screen}",
             sys.executable, os.path.abspath(script), "--inside", *arguments,
             "--scanner", scanner, "--first", first, "--last", last],
            start_new_session=True)
        try:
            return inside.wait(limit)
        except subprocess.TimeoutExpired:
            print(f"FAIL  the run in the namespace took longer than {limit} s")
            return 1
        finally:
            stop_group(inside)
    finally:
        stop_site(site)


def run_outside(options):
    return run_beside_site(os.path.join(options.build, "korvo_unit_site"), __file__,
                           ["--app", options.app, "--screenshot", options.screenshot, "--log", options.log],
                           options.limit)


# ---- the second role: inside the scanner namespace, under Xvfb ----

def element(session, css):
    found = session.call("POST", session.path("/element"), {"using": "css selector", "value": css})
    return found[ELEMENT]


def click(session, reference):
    session.call("POST", session.path(f"/element/{reference}/click"), {})


def type_into(session, css, text):
    reference = element(session, css)
    session.call("POST", session.path(f"/element/{reference}/clear"), {})
    session.call("POST", session.path(f"/element/{reference}/value"), {"text": text})


def script_element(session, script, *args):
    """An element the script returns, as a reference for the driver's click."""
    found = session.run(script, *args)
    if not isinstance(found, dict) or ELEMENT not in found:
        raise AssertionError(f"no element for: {script.strip()} {args}")
    return found[ELEMENT]


def toast(session):
    return session.run("const t = document.getElementById('toast'); return t.hidden ? null : t.textContent;")


def wait_for_toast(session, text, limit=10):
    shown = wait_for(lambda: toast(session) == text, limit)
    if not shown:
        raise AssertionError(f"toast {toast(session)!r} != {text!r}")


def clipboard():
    copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
    return copied.stdout.decode()


def png_size(image):
    if not image.startswith(b"\x89PNG\r\n\x1a\n"):
        raise AssertionError("not a PNG")
    return int.from_bytes(image[16:20], "big"), int.from_bytes(image[20:24], "big")


def scan_the_range(session, options):
    """Types the site's range, turns Keep listening off and presses Scan."""
    type_into(session, "#ip-start", options.first)
    type_into(session, "#ip-end", options.last)
    if session.run("return document.getElementById('keep-listening').checked;"):
        click(session, element(session, "#keep-listening"))
    click(session, element(session, "#scan-btn"))


def run_checks(session, checks, options, save_dir):
    def the_page_offers_the_site_adapter():
        chosen = wait_for(lambda: session.run("return document.getElementById('adapter').value;"), 30)
        expect(chosen, options.scanner, "selected adapter")
        # Loading the adapters fills the range from the adapter; wait for it before typing over it.
        if not wait_for(lambda: session.run("return document.getElementById('ip-start').value;"), 15):
            raise AssertionError("the range was not filled from the adapter")

    def scan_finds_the_units():
        scan_the_range(session, options)
        started = time.monotonic()

        def progress():
            return session.run("""
                const text = document.getElementById('progress-text');
                return {text: text.textContent, done: text.classList.contains('done'),
                        button: document.getElementById('scan-btn').textContent};
            """)

        finished = wait_for(lambda: progress()["button"] == "Scan" and progress()["text"].startswith("Scan complete"),
                            SCAN_LIMIT, step=0.25)
        state = progress()
        print(f"      the scan ended after {time.monotonic() - started:.1f} s: {state['text']}", flush=True)
        if not finished:
            raise AssertionError(f"no finished scan within {SCAN_LIMIT} s: {state}")
        pattern = r"Scan complete: 7 units found \(1 starting up\) in \d+\.\d s, 21 addresses checked\."
        if not re.fullmatch(pattern, state["text"]) or not state["done"]:
            raise AssertionError(f"final text: {state}")
        expect(session.run("return document.getElementById('export-btn').disabled;"), False, "Export disabled")
        expect(session.run("return document.getElementById('empty').hidden;"), True, "empty-state shown")

    def screenshot():
        image = session.screenshot()
        expect(png_size(image), (560, 760), "screenshot size")
        with open(options.screenshot, "wb") as out:
            out.write(image)

    def rows_show_the_units():
        rows = session.run(READ_ROWS)
        ip_titles = {title for r in rows for title in r.pop("ipTitles")}
        mac_titles = {title for r in rows for title in r.pop("macTitles")}
        for index, (got, wanted) in enumerate(zip(rows, EXPECTED_ROWS)):
            expect(got, wanted, f"row {index + 1}")
        expect(len(rows), len(EXPECTED_ROWS), "rows")
        expect(ip_titles, IP_BUTTON_TITLES, "address buttons")
        expect(mac_titles, MAC_BUTTON_TITLES, "MAC buttons")

    def copy_puts_the_value_on_the_clipboard():
        copy_in_row = """
            const [first, column, line] = arguments;
            const tr = Array.from(document.querySelectorAll('#results tr'))
              .find((r) => r.cells[1].textContent.includes(first));
            const button = tr.cells[column].querySelectorAll('.value')[line].querySelector('button');
            // As a person scrolls the table first: the driver scrolls only the page, not the table.
            button.scrollIntoView({block: 'center'});
            return button;
        """
        for first, column, line, value in (("10.77.0.10", 2, 0, "02:4B:37:00:00:0A"),
                                           ("10.77.0.13", 1, 1, "10.77.0.21")):
            try:
                click(session, script_element(session, copy_in_row, first, column, line))
                wait_for_toast(session, f"Copied {value}")
                expect(clipboard(), value, "clipboard")
            except (AssertionError, WebDriverError) as error:
                raise AssertionError(f"copying {value}: {error}") from None

    def export_writes_the_rows():
        click(session, element(session, "#export-btn"))
        saved = wait_for(lambda: os.listdir(save_dir), 30)
        if len(saved) != 1:
            raise AssertionError(f"saved files: {saved}")
        name = saved[0]
        # The page names the file by the adapter's network and the local date and time.
        if not re.fullmatch(r"Korvo 37 units 10\.77\.0\.0-24 \d{4}-\d\d-\d\d \d{4}\.csv", name):
            raise AssertionError(f"file name {name!r}")
        path = os.path.join(save_dir, name)
        wait_for_toast(session, f"Saved 7 units to {path}")
        with open(path, "rb") as csv:
            expect(csv.read(), EXPECTED_CSV, "CSV file")

    checks.check("the page offers the site's adapter", the_page_offers_the_site_adapter)
    checks.check("Scan finds the units and completes", scan_finds_the_units)
    checks.check("a screenshot of the window with the units", screenshot)
    checks.check("the rows show badge, firmware, Ready or the status, addresses, MAC and buttons",
                 rows_show_the_units)
    checks.check("Copy puts the MAC or the address on the clipboard", copy_puts_the_value_on_the_clipboard)
    checks.check("Export CSV writes the rows through the save stand-in", export_writes_the_rows)


def drive_app_inside(options, environment, run):
    """Inside the site's scanner namespace: starts the window through WebKitWebDriver, waits for
    the page and calls run(session, checks); answers the exit status."""
    interfaces = sorted(name for _, name in socket.if_nameindex())
    if interfaces != ["lo", "scan0"]:
        print(f"refusing to scan outside the site's scanner namespace (interfaces: {interfaces})")
        return 2

    checks = Checks()
    port = free_port()
    with open(options.log, "wb") as log:
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=environment,
                                  stdout=log, stderr=subprocess.STDOUT)
        session = Session(port)
        try:
            if not wait_for(lambda: driver_ready(session), 15):
                print("FAIL  WebKitWebDriver did not start")
                return 1
            session.start(options.app)
            if not wait_for(lambda: session.run("return document.readyState === 'complete' && document.title;")
                            == TITLE, 30):
                print("FAIL  the page did not load")
                return 1
            run(session, checks)
        except (OSError, WebDriverError) as error:
            print(f"FAIL  the driver session: {type(error).__name__}: {error}")
            checks.failed += 1
        finally:
            stop_driver(session, driver)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


def run_inside(options):
    save_dir = tempfile.mkdtemp(prefix="korvo-app-scan-")
    environment = dict(os.environ, KORVO_AUTOMATION_SAVE_DIR=save_dir, NO_AT_BRIDGE="1")
    return drive_app_inside(options, environment,
                            lambda session, checks: run_checks(session, checks, options, save_dir))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", help="the build folder, with korvo_unit_site (first role)")
    parser.add_argument("--app", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--log", required=True, help="where the driver's and the window's output goes")
    parser.add_argument("--limit", type=float, default=300, help="seconds for the whole run in the namespace")
    parser.add_argument("--inside", action="store_true", help="the second role, in the scanner namespace")
    parser.add_argument("--scanner", help="the scanner's address, the adapter the page offers")
    parser.add_argument("--first", help="the first address of the units' range")
    parser.add_argument("--last", help="the last address of the units' range")
    options = parser.parse_args()
    return run_inside(options) if options.inside else run_outside(options)


if __name__ == "__main__":
    sys.exit(main())
