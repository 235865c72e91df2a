#!/usr/bin/env python3
"""Drives the real window through WebKitWebDriver and checks the shell from the page's side.

Run by run_window_tests.sh, which puts it in a fresh network namespace with only the loopback
interface, under Xvfb. Every wait is bounded. Prints one line per check and "N passed, N failed".
"""

import argparse
import contextlib
import http.server
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from webdriver import (  # noqa: E402
    Checks, Session, driver_ready, expect, free_port, stop_driver, wait_for)

TITLE = "Korvo 37 IP Scanner"
APP_PAGE = "korvo://app/index.html"


class FakeUnit(http.server.BaseHTTPRequestHandler):
    """A unit on a loopback address of the test's own namespace."""

    replies = {
        "/api/mac": ("text/plain", "00:1a:2b:3c:4d:5e (eth0)\n"),
        "/api/identity": ("application/json", '{"NAME": "ORB", "VERSION": "1.2.3"}'),
        "/api/status": ("application/json", '{"STATUS": "ok"}'),
    }
    requests = []

    def do_GET(self):  # noqa: N802 (the handler's own name)
        FakeUnit.requests.append(self.path)
        kind, body = self.replies.get(self.path, ("text/plain", "not here"))
        self.send_response(200 if self.path in self.replies else 404)
        self.send_header("Content-Type", kind)
        self.end_headers()
        self.wfile.write(body.encode())

    def log_message(self, *args):
        pass


class NumberedUnit(FakeUnit):
    """A unit whose MAC ends in the last number of its address, so that several units stay apart."""

    def do_GET(self):  # noqa: N802 (the handler's own name)
        last = int(self.server.server_address[0].rsplit(".", 1)[1])
        self.replies = {**FakeUnit.replies, "/api/mac": ("text/plain", f"00:1a:2b:3c:4d:{last:02x} (eth0)\n")}
        super().do_GET()


def serve(address, port, handler):
    server = http.server.ThreadingHTTPServer((address, port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--log", required=True, help="where the driver's and the window's output goes")
    parser.add_argument("--framebuffer", required=True, help="the screen of Xvfb, kept in this XWD file (-fbdir)")
    options = parser.parse_args()

    interfaces = sorted(name for _, name in socket.if_nameindex())
    if interfaces != ["lo"]:
        print(f"refusing to run outside an isolated namespace (interfaces: {interfaces})")
        return 2

    checks = Checks()

    def without_a_display_the_start_fails_with_the_cause():
        bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        ran = subprocess.run([options.app], env=bare, capture_output=True, timeout=30)
        expect(ran.returncode, 1, "exit status")
        expect(ran.stderr.decode(), "error while running the Korvo 37 IP Scanner: cannot open the display\n")

    checks.check("without a display the start fails with the cause", without_a_display_the_start_fails_with_the_cause)

    save_dir = tempfile.mkdtemp(prefix="korvo-window-test-")
    environment = dict(os.environ, KORVO_AUTOMATION_SAVE_DIR=save_dir, NO_AT_BRIDGE="1")
    port = free_port()
    log = open(options.log, "wb")
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=environment,
                              stdout=log, stderr=subprocess.STDOUT)
    session = Session(port)
    try:
        if not wait_for(lambda: driver_ready(session), 15):
            print("FAIL  WebKitWebDriver did not start")
            return 1
        started = time.monotonic()
        session.start(options.app)
        loaded = wait_for(lambda: session.run(
            "return document.readyState === 'complete' && document.title;") == TITLE, 30)
        print(f"      session and page ready after {time.monotonic() - started:.2f} s", flush=True)
        if not loaded:
            print("FAIL  the page did not load")
            return 1
        run_checks(session, checks, save_dir, options.screenshot, options.framebuffer)
    finally:
        stop_driver(session, driver)
        log.close()

    run_placement_checks(options, checks, log_path=options.log)

    def closing_prints_no_glib_criticals():
        with open(options.log, errors="replace") as written:
            complaints = [line for line in written if "-CRITICAL" in line or "-WARNING" in line]
        expect(complaints, [], "GLib complaints in the window's output")

    checks.check("the window closes without GLib criticals or warnings", closing_prints_no_glib_criticals)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


def screen_colours(framebuffer, rect):
    """The distinct colours of a rectangle of Xvfb's screen (an XWD image, 32 bits per pixel)."""
    with open(framebuffer, "rb") as image:
        data = image.read()
    header = struct.unpack(">25I", data[:100])
    header_size, bits_per_pixel, bytes_per_line, colours = header[0], header[11], header[12], header[19]
    if bits_per_pixel != 32:
        raise AssertionError(f"a screen of {bits_per_pixel} bits per pixel")
    pixels = header_size + colours * 12
    found = set()
    for y in range(max(rect["y"], 0), rect["y"] + rect["height"], 4):
        row = pixels + y * bytes_per_line
        for x in range(max(rect["x"], 0), rect["x"] + rect["width"], 4):
            found.add(data[row + x * 4:row + x * 4 + 3])
    return found


def run_checks(session, checks, save_dir, screenshot_path, framebuffer):
    def window_opens_at_its_size():
        rect = session.window_rect()
        expect((rect["width"], rect["height"]), (560, 760), "window size")

    def resize(width, height, settles_at):
        session.window_rect({"width": width, "height": height})
        wait_for(lambda: _size(session.window_rect()) == settles_at, 5)
        return _size(session.window_rect())

    def window_cannot_shrink_below_minimum():
        expect(resize(300, 300, (440, 600)), (440, 600), "after asking for 300 x 300")
        expect(resize(400, 900, (440, 900)), (440, 900), "after asking for 400 x 900")
        expect(resize(900, 820, (900, 820)), (900, 820), "after asking for 900 x 820")
        resize(560, 760, (560, 760))

    def page_files_come_from_the_executable():
        state = session.run("""
            const script = document.querySelector('script[src]');
            const sheet = document.querySelector('link[rel=stylesheet]');
            const logo = document.querySelector('img');
            return {
              page: location.href,
              script: script && script.src,
              sheet: sheet && sheet.href,
              rules: sheet && sheet.sheet ? sheet.sheet.cssRules.length : 0,
              logo: logo && logo.src,
              logoWidth: logo ? logo.naturalWidth : 0,
              adapterOptions: document.querySelectorAll('select option').length,
            };
        """)
        expect(state["page"], "korvo://app/index.html", "page address")
        for key, suffix in (("script", ".js"), ("sheet", ".css"), ("logo", ".png")):
            if not (state[key] or "").startswith("korvo://app/assets/") or not state[key].endswith(suffix):
                raise AssertionError(f"{key} not from korvo://app/assets/: {state}")
        if state["rules"] == 0 or state["logoWidth"] != 920:
            raise AssertionError(f"style sheet or logo missing: {state}")

    def inline_script_and_style_are_blocked():
        result = session.run_async("""
            const done = arguments[0];
            const violations = [];
            document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
            const script = document.createElement('script');
            script.textContent = 'window.inlineScriptRan = true;';
            document.head.appendChild(script);
            const style = document.createElement('style');
            style.textContent = 'body { outline: 7px solid rgb(1, 2, 3) !important; }';
            document.head.appendChild(style);
            const marked = document.createElement('div');
            marked.setAttribute('style', 'outline: 5px solid rgb(1, 2, 3)');
            document.body.appendChild(marked);
            const styled = document.createElement('div');
            styled.style.width = '37px';  // through the element's style object, as the page does
            document.body.appendChild(styled);
            setTimeout(() => {
              const answer = {
                scriptRan: window.inlineScriptRan === true,
                bodyOutline: getComputedStyle(document.body).outlineWidth,
                attributeOutline: getComputedStyle(marked).outlineWidth,
                objectWidth: getComputedStyle(styled).width,
                violations,
              };
              marked.remove(); styled.remove(); script.remove(); style.remove();
              done(answer);
            }, 300);
        """)
        expect(result["scriptRan"], False, "inline script ran")
        expect(result["bodyOutline"] == "7px", False, "inline style sheet applied")
        expect(result["attributeOutline"] == "5px", False, "style attribute applied")
        expect(result["objectWidth"], "37px", "style object")
        for directive in ("script-src", "style-src"):
            if not any(v.startswith(directive) for v in result["violations"]):
                raise AssertionError(f"no {directive} violation reported: {result['violations']}")

    def local_storage_works():
        expect(session.run("localStorage.setItem('k', 'v'); return localStorage.getItem('k');"), "v")

    def version_query():
        expect(session.run_async("korvo.appVersion().then(arguments[0]);"), "2.0.0")

    def immediate_commands():
        expect(session.invoke("plan_range", {"start": "10.0.0.1", "end": "10.0.0.5"}),
               {"value": {"first": "10.0.0.1", "last": "10.0.0.5", "count": 5,
                          "parts": ["10.0.0.1-10.0.0.5"]}})
        expect(session.invoke("plan_range", {"start": "  ", "end": ""}), {"value": None})
        expect(session.invoke("plan_range", {"start": "10.0.0.1"}),
               {"error": "invalid args `end` for command `plan_range`: command plan_range missing required key end",
                "type": "string"})
        adapters = session.invoke("list_adapters")
        if not isinstance(adapters.get("value"), list):
            raise AssertionError(f"list_adapters: {adapters}")
        expect(session.invoke("stop_scan"), {"value": None})
        expect(session.invoke("Start_Scan", {}), {"error": "Command Start_Scan not found", "type": "string"})

    def copy_text_reaches_the_clipboard():
        for text in ("  10.0.0.7 ", "00:1A:2B:3C:4D:5E"):
            expect(session.invoke("copy_text", {"text": text}), {"value": None})
            copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
            expect(copied.stdout.decode(), text, "clipboard")

    def open_unit_refuses_what_is_no_address():
        for text in ("192.168.001.20", " 192.168.1.20", "::1", "unit.local"):
            expect(session.invoke("open_unit", {"ip": text}),
                   {"error": f"Not an IP address: {text}", "type": "string"})

    def export_through_the_save_stand_in():
        device = {"key": "00:1A:2B:3C:4D:5E", "mac": "00:1A:2B:3C:4D:5E", "ips": ["10.0.0.7", "192.168.1.20"],
                  "interface": "eth0", "product": "ORB", "firmware": "-1.2", "status": "OK", "starting": False,
                  "byDiscovery": True, "bySweep": False}
        answer = session.invoke("export_csv", {"devices": [device], "fileName": "Korvo 37 units 2025-03-07.csv"})
        path = os.path.join(save_dir, "Korvo 37 units 2025-03-07.csv")
        expect(answer, {"value": path})
        with open(path, "rb") as saved:
            expect(saved.read(), b"\xef\xbb\xbfProduct,IP Address,MAC Address,Interface,Firmware,Status\r\n"
                   b"ORB,10.0.0.7 192.168.1.20,00:1A:2B:3C:4D:5E,eth0,'-1.2,OK\r\n")
        expect(session.invoke("export_csv", {"devices": [], "fileName": "../../x.csv"}),
               {"value": os.path.join(save_dir, "....x.csv")})

    def scan_channel_delivers_in_order():
        unit = serve("127.0.0.5", 80, FakeUnit)
        try:
            result = session.run_async("""
                const done = arguments[0];
                const channel = new korvo.Channel();
                const messages = [];
                channel.onmessage = (message) => messages.push(message);
                korvo.invoke('start_scan', {start: '127.0.0.1', end: '127.0.0.40', adapter: null,
                                            listen: false, onEvent: channel})
                  .then((summary) => done({summary, messages, id: channel.id}),
                        (error) => done({error, messages}));
            """, timeout=90)
        finally:
            unit.shutdown()
        if "error" in result:
            raise AssertionError(f"start_scan refused: {result['error']}")
        messages = result["messages"]
        progress = [m for m in messages if m["type"] == "progress"]
        devices = [m for m in messages if m["type"] == "device"]
        if not progress:
            raise AssertionError(f"no progress messages: {messages}")
        scanned = [m["scanned"] for m in progress]
        expect(scanned, sorted(scanned), "progress order")
        expect((progress[-1]["scanned"], progress[-1]["total"]), (40, 40), "last progress")
        if not any(m["device"]["mac"] == "00:1A:2B:3C:4D:5E" and m["device"]["ips"] == ["127.0.0.5"]
                   for m in devices):
            raise AssertionError(f"the unit on 127.0.0.5 was not reported: {devices}")
        if not isinstance(result["summary"], dict):
            raise AssertionError(f"summary: {result['summary']}")

    def duplicated_and_reordered_messages_reach_the_page_once_in_order():
        got = session.run("""
            const channel = new korvo.Channel();
            const seen = [];
            channel.onmessage = (message) => seen.push(message.n);
            for (const sequence of [2, 1, 1, 3, 5, 2, 4]) korvo.__deliver(channel.id, sequence, {n: sequence});
            return seen;
        """)
        expect(got, [1, 2, 3, 4, 5])

    def foreign_frames_are_refused():
        # copy_text runs on the window's thread as its call is taken; the calls are taken in the
        # order they came, so once a later call is answered, refused ones have left the clipboard.
        expect(session.invoke("copy_text", {"text": "kept"}), {"value": None})
        in_frame = session.run("""
            const frame = document.createElement('iframe');
            document.body.appendChild(frame);
            const inner = frame.contentWindow;
            const bridgeInFrame = typeof inner.korvo;
            const copyCall = (text, token) =>
              JSON.stringify({id: 1000000, token, cmd: 'copy_text', args: {text}, channels: []});
            inner.webkit.messageHandlers.korvo.postMessage(copyCall('from a frame'));
            window.webkit.messageHandlers.korvo.postMessage(copyCall('without the token'));
            const wrongToken = 'ffffffffffffffffffffffffffffffff';
            window.webkit.messageHandlers.korvo.postMessage(copyCall('wrong token', wrongToken));
            frame.remove();
            return bridgeInFrame;
        """)
        expect(in_frame, "undefined", "window.korvo inside a frame")
        expect(session.invoke("stop_scan"), {"value": None})
        copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
        expect(copied.stdout.decode(), "kept", "clipboard after refused calls")

    def navigate_and_settle(script, *args):
        """Runs a script that starts a navigation and returns once the window has decided on it.

        The page starts a navigation from a timer of no delay; the check's own timer, set after it,
        fires later. By then the page has asked the window, and the window, which answers in turn,
        has decided before it sees this script's answer; one more script, in the page's turn, comes
        after the decision has reached the page, which then shows a load it was allowed to start in
        the window's address.
        """
        session.run_async(script + "\nsetTimeout(arguments[arguments.length - 1], 0);", *args)
        session.run("return null;")

    def navigation_away_is_refused():
        hits = []

        class Counter(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                hits.append(self.path)
                self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        server_port = free_port()
        server = serve("127.0.0.1", server_port, Counter)
        try:
            for target in (f"http://127.0.0.1:{server_port}/away", "data:text/html,<p>away</p>", "about:blank"):
                navigate_and_settle("location.href = arguments[0];", target)
                expect(session.call("GET", session.path("/url")), APP_PAGE, f"the window's address after {target}")
                expect(session.run("return location.href;"), APP_PAGE, f"after going to {target}")
            # Answered at once: the window that was not made is null.
            expect(session.run(f"return window.open('http://127.0.0.1:{server_port}/popup');"), None, "window.open")
            expect(hits, [], "requests that reached the foreign server")
            expect(session.run("return typeof window.korvo.invoke;"), "function", "bridge after refusals")
        finally:
            server.shutdown()

    def press(*keys):
        """Presses the keys together, as a person would, through the driver's input actions."""
        session.call("POST", session.path("/actions"), {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": k} for k in keys] +
                       [{"type": "keyUp", "value": k} for k in reversed(keys)]}]})

    def reload_by_key_or_script_keeps_the_page():
        session.run("""
            window.keptAcrossReloads = true;
            window.reloadKeysSeen = [];
            window.addEventListener('keydown', (e) => window.reloadKeysSeen.push(e.key), {capture: true});
        """)
        for keys in (("\ue035",), ("\ue009", "r"), ("\ue009", "\ue008", "r")):  # F5, Ctrl+R, Ctrl+Shift+R
            session.run("window.reloadKeysSeen = [];")
            press(*keys)
            # Escape reaches the page: once it has, the keys before it have been dealt with, and a
            # reload they started has been put to the window, which decides before it answers.
            press("\ue00c")
            if not wait_for(lambda: session.run("return window.reloadKeysSeen.includes('Escape');"), 5):
                raise AssertionError(f"the key after {keys!r} never reached the page")
            session.run("return null;")
            expect(session.call("GET", session.path("/url")), APP_PAGE, f"the window's address after {keys!r}")
            expect(session.run("return window.keptAcrossReloads === true;"), True, f"page kept after {keys!r}")
        navigate_and_settle("location.reload();")
        expect(session.call("GET", session.path("/url")), APP_PAGE, "the window's address after location.reload()")
        expect(session.run("return window.keptAcrossReloads === true;"), True, "page kept after location.reload()")

    def escape_and_ctrl_e_reach_the_page():
        session.run("""
            window.keysSeen = [];
            window.addEventListener('keydown', (e) => window.keysSeen.push((e.ctrlKey ? 'Ctrl+' : '') + e.key),
                                    {capture: true});
        """)
        press("\ue00c")  # Escape
        press("\ue009", "e")
        seen = wait_for(lambda: session.run("return window.keysSeen.filter((k) => !k.endsWith('Control'));"), 5)
        expect(seen, ["Escape", "Ctrl+e"], "keys the page saw")

    def context_menu_offers_no_navigation():
        # A right click on the page's text: WebKit's menu would offer Back, Forward, Stop and Reload;
        # with nothing selected and no field under the pointer, no menu opens at all.
        before = popup_windows()
        session.run("""
            window.contextMenus = 0;
            window.addEventListener('contextmenu', () => window.contextMenus++, {capture: true});
        """)
        session.call("POST", session.path("/actions"), {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": 40, "y": 40, "origin": "viewport"},
                        {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}]}]})
        # The page handles the click to its end, asking the window for a menu, before it answers a
        # script; the window has dealt with that ask before it sees the answer.
        if not wait_for(lambda: session.run("return window.contextMenus;"), 5):
            raise AssertionError("the right click never reached the page")
        opened = popup_windows() - before
        press("\ue00c")  # closes a menu, should one have opened
        expect(opened, set(), "menus opened by a right click")

    def pointer_click(x, y, modifier=None):
        """A click at a point of the page, with a modifier key held through it, as a person would."""
        pointer = [{"type": "pointerMove", "x": round(x), "y": round(y), "origin": "viewport"},
                   {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                   {"type": "pause"}]
        sources = [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": pointer}]
        if modifier is not None:
            keys = [{"type": "keyDown", "value": modifier}, {"type": "pause"}, {"type": "pause"},
                    {"type": "keyUp", "value": modifier}]
            sources.append({"type": "key", "id": "keyboard", "actions": keys})
        session.call("POST", session.path("/actions"), {"actions": sources})
        session.call("DELETE", session.path("/actions"))

    def choose_in_row_menu(label):
        # The focused row's menu from the keyboard, Shift+F10. (A right click through the driver
        # ends in a left button's release, which WebKit takes for a click.)
        press("\ue008", "\ue03a")
        if not wait_for(lambda: session.run("return !document.getElementById('row-menu').hidden;"), 5):
            raise AssertionError(f"Shift+F10 on a row opened no row menu for {label}")
        session.run("""[...document.querySelectorAll('#row-menu [role=menuitem]')]
                           .find((item) => item.textContent === arguments[0]).click();""", label)

    def page_scan_selects_copies_and_exports_chosen_rows():
        # The page's own Scan of three units, two of them chosen with the mouse: Copy IP puts
        # both on the clipboard, one per line, Export selected saves those two only, one of them
        # gets a note, and Check again asks those two again through the process, the list kept.
        units = [serve(f"127.0.0.{n}", 80, NumberedUnit) for n in (21, 22, 23)]
        try:
            scan_select_copy_export_note_and_check_again()
        finally:
            for unit in units:
                unit.shutdown()
                unit.server_close()

    def scan_select_copy_export_note_and_check_again():
        session.run("""
            const set = (id, value) => {
                const field = document.getElementById(id);
                field.value = value;
                field.dispatchEvent(new Event('input'));
            };
            set('ip-start', '127.0.0.21');
            set('ip-end', '127.0.0.23');
            document.getElementById('keep-listening').checked = false;
            document.getElementById('scan-btn').click();
        """)
        done = """return document.getElementById('scan-btn').textContent === 'Scan' &&
                          document.querySelectorAll('#results tr[data-key]').length;"""
        if not wait_for(lambda: session.run(done) == 3, 60):
            raise AssertionError(f"the scan did not list three units: {session.run(done)}")
        place = """const row = [...document.querySelectorAll('#results tr[data-key]')]
                       .find((tr) => tr.querySelector('.ips .token').textContent === arguments[0]);
                   const box = row.querySelector('td').getBoundingClientRect();
                   return [box.left + 10, box.top + 10];"""
        pointer_click(*session.run(place, "127.0.0.21"))
        pointer_click(*session.run(place, "127.0.0.23"), modifier="\ue009")  # Ctrl
        chosen = """return [...document.querySelectorAll('#results tr[aria-selected=true] .ips .token')]
                        .map((token) => token.textContent);"""
        if not wait_for(lambda: session.run(chosen) == ["127.0.0.21", "127.0.0.23"], 5):
            raise AssertionError(f"selected rows: {session.run(chosen)}")

        # The row's menu from the keyboard: Ctrl+click left the focus on the row.
        choose_in_row_menu("Copy IP")
        toast = "return document.getElementById('toast-text').textContent;"
        if not wait_for(lambda: session.run(toast) == "Copied 2 IP addresses", 10):
            raise AssertionError(f"toast: {session.run(toast)}")
        copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
        expect(copied.stdout.decode(), "127.0.0.21\n127.0.0.23", "clipboard")

        session.run("document.getElementById('export-selection').click();")
        if not wait_for(lambda: session.run(toast).startswith("Saved 2 units to "), 10):
            raise AssertionError(f"toast: {session.run(toast)}")
        path = session.run(toast).removeprefix("Saved 2 units to ")
        expect(os.path.dirname(path), save_dir, "saved where the stand-in saves")
        with open(path, "rb") as saved:
            rows = saved.read().decode("utf-8-sig").splitlines()[1:]
        expect([row.split(",")[1] for row in rows], ["127.0.0.21", "127.0.0.23"], "exported units")

        # A note, in the editor WebKit shows as a modal dialog: opened from the row's menu with the
        # focus in its text, saved with Ctrl+Enter, shown on the row, the focus back on the row.
        choose_in_row_menu("Edit note…")
        editing = "return document.getElementById('note-dialog').open && document.activeElement.id;"
        if not wait_for(lambda: session.run(editing) == "note-text", 5):
            raise AssertionError(f"the note editor: {session.run(editing)}")
        session.run("document.getElementById('note-text').value = 'Rack 2, top shelf';")
        press("\ue009", "\ue007")  # Ctrl+Enter
        note = """const focused = document.activeElement;
                  return !document.getElementById('note-dialog').open &&
                         [focused.querySelector('.note')?.textContent, focused.tagName];"""
        if not wait_for(lambda: session.run(note) == ["Note: Rack 2, top shelf", "TR"], 5):
            raise AssertionError(f"after saving the note: {session.run(note)}")

        choose_in_row_menu("Check again")
        checked = "return document.getElementById('progress-text').textContent;"
        if not wait_for(lambda: session.run(checked) == "Checked again: 2 units", 30):
            raise AssertionError(f"after Check again: {session.run(checked)}")
        expect(session.run(done), 3, "units listed after Check again")

    def screenshot():
        image = session.screenshot()
        if not image.startswith(b"\x89PNG"):
            raise AssertionError("not a PNG")
        os.makedirs(os.path.dirname(screenshot_path), exist_ok=True)
        with open(screenshot_path, "wb") as out:
            out.write(image)

    def page_is_painted_on_the_screen():
        # What the user sees, read from the display rather than from WebKit's own snapshot: the
        # page's text, logo and fields, not an empty or black window.
        rect = session.window_rect()
        if not wait_for(lambda: len(screen_colours(framebuffer, rect)) > 50, 10):
            raise AssertionError(f"{len(screen_colours(framebuffer, rect))} colours in the window's area")

    checks.check("the window opens at 560 x 760", window_opens_at_its_size)
    checks.check("the page is painted in the window on the screen", page_is_painted_on_the_screen)
    checks.check("the window cannot be made smaller than 440 x 600", window_cannot_shrink_below_minimum)
    checks.check("the page's files load from the executable with no network", page_files_come_from_the_executable)
    checks.check("inline scripts, style sheets and style attributes are blocked",
                 inline_script_and_style_are_blocked)
    checks.check("the page has local storage", local_storage_works)
    checks.check("appVersion answers 2.0.0", version_query)
    checks.check("the commands that run at once answer through invoke", immediate_commands)
    checks.check("copy_text puts the exact text on the clipboard", copy_text_reaches_the_clipboard)
    checks.check("open_unit refuses texts that are no address", open_unit_refuses_what_is_no_address)
    checks.check("export_csv saves through the automation stand-in", export_through_the_save_stand_in)
    checks.check("channel messages reach the page once each, in sequence order",
                 duplicated_and_reordered_messages_reach_the_page_once_in_order)
    checks.check("calls from a frame or without the page's token are refused", foreign_frames_are_refused)
    checks.check("navigation away from the app is refused", navigation_away_is_refused)
    checks.check("F5, Ctrl+R, Ctrl+Shift+R and location.reload() do not reload the page",
                 reload_by_key_or_script_keeps_the_page)
    checks.check("Esc and Ctrl+E reach the page", escape_and_ctrl_e_reach_the_page)
    checks.check("a right click on the page opens no navigation menu", context_menu_offers_no_navigation)
    checks.check("a screenshot of the window", screenshot)
    # Last: a scan exercises the whole core, and a fault there takes the window down with it.
    checks.check("a scan's channel delivers its messages in order", scan_channel_delivers_in_order)
    checks.check("the page's scan, a selection by mouse, Copy IP, Export selected, a note and Check again",
                 page_scan_selects_copies_and_exports_chosen_rows)


SCREEN = (1280, 1024)  # run_window_tests.sh's Xvfb
TITLE_BAR_ALLOWANCE = 40  # the window leaves room for a window manager's title bar
PLACEMENT_LIMIT = 15  # seconds for the closed window to write its placement


@contextlib.contextmanager
def x_display(width, height):
    """A second Xvfb of the given size; Xvfb picks a free display number."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
                               "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        ready, _, _ = select.select([read], [], [], 30)
        number = os.read(read, 64).decode().strip() if ready else ""
        if not number:
            raise AssertionError("Xvfb gave no display")
        yield ":" + number
    finally:
        os.close(read)
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


@contextlib.contextmanager
def driven_window(app, log, **variables):
    """A session of the window with these variables; the window closes when the session ends."""
    port = free_port()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=dict(os.environ, NO_AT_BRIDGE="1", **variables),
                              stdout=log, stderr=subprocess.STDOUT)
    session = Session(port)
    try:
        if not wait_for(lambda: driver_ready(session), 15):
            raise AssertionError("WebKitWebDriver did not start")
        session.start(app)
        if not wait_for(lambda: session.run("return document.readyState === 'complete' && document.title;") == TITLE,
                        30):
            raise AssertionError("the page did not load")
        yield session
    finally:
        stop_driver(session, driver)


def run_placement_checks(options, checks, log_path):
    """The window's first size fits the screen, and its place is kept between runs but never restored
    where it could not be grabbed. Each check opens windows of its own."""
    state = tempfile.mkdtemp(prefix="korvo-window-state-")
    saved = os.path.join(state, "window")
    width, height = SCREEN
    default = {"x": (width - 560) // 2, "y": (height - TITLE_BAR_ALLOWANCE - 760) // 2, "width": 560, "height": 760}
    log = open(log_path, "ab")

    def rect_of(session):
        rect = session.window_rect()
        return {key: rect[key] for key in ("x", "y", "width", "height")}

    def placement_is_kept_between_runs():
        with driven_window(options.app, log, KORVO_AUTOMATION_STATE_DIR=state) as session:
            expect(rect_of(session), default, "first run")
            wanted = {"x": 100, "y": 50, "width": 700, "height": 650}
            session.window_rect(wanted)
            wait_for(lambda: rect_of(session) == wanted, 5)
            expect(rect_of(session), wanted, "moved and resized")
        wait_for(lambda: os.path.isfile(saved), PLACEMENT_LIMIT)
        with open(saved) as written:
            expect(written.read(), "x=100\ny=50\nwidth=700\nheight=650\nmaximised=0\n", "the file")
        with driven_window(options.app, log, KORVO_AUTOMATION_STATE_DIR=state) as session:
            expect(rect_of(session), wanted, "next run")

    def a_place_off_screen_or_a_bad_file_opens_at_the_default():
        files = {
            "off every screen": "x=3000\ny=50\nwidth=700\nheight=650\nmaximised=0\n",
            "only its body on the screen": "x=100\ny=-500\nwidth=700\nheight=650\nmaximised=0\n",
            "not a placement": "\x00\xff" * 100,
        }
        for what, text in files.items():
            with open(saved, "w", encoding="latin-1") as written:
                written.write(text)
            with driven_window(options.app, log, KORVO_AUTOMATION_STATE_DIR=state) as session:
                expect(rect_of(session), default, what)

    def at_200_percent_on_a_small_screen_all_of_the_window_is_on_it():
        with x_display(800, 600) as display, \
                driven_window(options.app, log, DISPLAY=display, GDK_SCALE="2") as session:
            rect = rect_of(session)
            inner = session.run("return [window.innerWidth, window.innerHeight];")
        screen = (400, 300)  # logical pixels
        if rect["x"] < 0 or rect["y"] < 0 or rect["x"] + rect["width"] > screen[0] or \
                rect["y"] + rect["height"] > screen[1]:
            raise AssertionError(f"the window {rect} is not within the {screen} screen")
        if inner[0] > screen[0] or inner[1] > screen[1] - TITLE_BAR_ALLOWANCE:
            raise AssertionError(f"the page's {inner} is larger than the screen")

    try:
        checks.check("the window's place and size are kept between runs", placement_is_kept_between_runs)
        checks.check("a saved place off the screen, or a bad file, opens at the default size, centred",
                     a_place_off_screen_or_a_bad_file_opens_at_the_default)
        checks.check("at 200 % on a small screen all of the window is on the screen",
                     at_200_percent_on_a_small_screen_all_of_the_window_is_on_it)
    finally:
        log.close()
        shutil.rmtree(state, ignore_errors=True)


def popup_windows():
    """The mapped override-redirect windows on the display: menus and other pop-ups."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10).stdout
    found = set()
    for line in tree.splitlines():
        line = line.strip()
        if not line.startswith("0x"):
            continue
        window = line.split()[0]
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=10).stdout
        if "Map State: IsViewable" in info and "Override Redirect State: yes" in info:
            found.add(window)
    return found


def _size(rect):
    return rect["width"], rect["height"]


if __name__ == "__main__":
    sys.exit(main())
