#!/usr/bin/env python3
"""Runs the real korvo37-ip-scanner.exe under wine beside the stand-in WebView2Loader.dll for one
scenario, then checks what the stand-in logged, the window's status and what it printed.

  run_standin.py --scenario NAME --window EXE --loader DLL --wine WINE64 --work FOLDER

Scenarios (the stand-in plays the runtime and the page):
  fail-environment, fail-controller, fail-filter, fail-script, fail-navigate, fail-navigation,
  browser-exit  a failure at that step ends the window with its sentence and status 1, no hang
  renderer-exit the renderer ends: the window loads its page again and goes on, with no list to hand back
  renderer-exit-scanning
                the renderer ends during a scan of the fake unit: the page loaded again is handed the
                scan's list, once, after its document loaded (run in a network namespace of its own)
  renderer-unresponsive
                the runtime says three times that a busy renderer does not answer: the page stays
  close-starting
                the window is closed while the runtime is still making the view: it ends cleanly
  bridge        the page's calls: a right one, a wrong token, a foreign page, no string, no id,
                a repeated key, the 65536-unit export; each answered or refused by its id
  serving       every file the page refers to, with its type and the content policy; 404 else
  navigation    other addresses, a file, a reload, a frame and a new window are all refused
  settings      the browser's keys, zoom, pinch, swipe, autofill off; the menu keeps cut, copy, paste
  window        minimise, restore, resize, focus, activation and a DPI change reach the view
  channels      a scan of the fake unit on loopback delivers its messages in order, and a new
                document cuts the old scan's deliveries off (run in a network namespace of its own)
  placement, placement-maximised, placement-off-screen
                the place kept from the last run is restored (maximised too) and the new one kept;
                one off the screen opens at the default size, centred
  small-screen  on an 800 x 600 screen the whole window is on the screen
  close         the window closes the view while it exists
Every scenario also checks: each call on the window's thread, none after Close, no window destroyed
and no view closed inside a handler of the runtime, and every object the stand-in handed out
released by the end.
"""
import argparse
import contextlib
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

RUN_LIMIT = 150  # seconds for one run of the window; the stand-in gives up on a step well before
DISPLAY_LIMIT = 30  # seconds for Xvfb or the wine server to start or stop
PREFIX_LIMIT = 240  # seconds to make the window tests' wine prefix, once
FAILURE_PREFIX = "error while running the Korvo 37 IP Scanner: "
POLICY = "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src ipc:"
APP_PAGE = "korvo://app/index.html"
FOREIGN = "Calls are accepted only from the app's own page"
TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
         ".svg": "image/svg+xml", ".ico": "image/x-icon"}
# The sentence each failing step ends the window with (its start).
FAILURES = {
    "fail-environment": "the WebView2 Runtime could not be started: ",
    "fail-controller": "the web view could not be created: ",
    "fail-filter": "the page's files could not be served: ",
    "fail-script": "the page's bridge could not be added: ",
    "fail-navigate": "the page could not be loaded: ",
    "fail-navigation": "the page could not be loaded (web error status ",
    "browser-exit": "the WebView2 Runtime's browser process ended: ",
}


# What each placement scenario finds in the window's state folder at start, and keeps at the end.
PLACEMENTS = {
    "placement": ("x=100\ny=80\nwidth=700\nheight=650\nmaximised=0\n",
                  "x=150\ny=120\nwidth=720\nheight=660\nmaximised=0\n"),
    "placement-maximised": ("x=100\ny=80\nwidth=700\nheight=650\nmaximised=1\n",
                            "x=100\ny=80\nwidth=700\nheight=650\nmaximised=1\n"),
    "placement-off-screen": ("x=5000\ny=80\nwidth=700\nheight=650\nmaximised=0\n", None),
    "small-screen": (None, None),
}
SCREENS = {"small-screen": "800x600"}
FAKE_UNIT = ("127.0.0.5", 80)  # window_test.py's fake unit, on a loopback address of the test's namespace
FAKE_MAC = "00:1A:2B:3C:4D:5E"
HELD_UNIT = ("127.0.0.6", 80)  # the same, answering only when the stand-in lets it go
HOLD_LIMIT = 60  # seconds the held unit waits to be let go


def held_unit(base, hold):
    """A fake unit that keeps every request waiting until the file hold/release appears, so that a
    scan of it is still running when its document is replaced; it writes hold/answered after."""

    class HeldUnit(base):
        replies = dict(base.replies, **{"/api/mac": ("text/plain", "00:1a:2b:3c:4d:5f (eth0)\n")})

        def do_GET(self):  # noqa: N802 (the handler's own name)
            deadline = time.monotonic() + HOLD_LIMIT
            while not (hold / "release").exists() and time.monotonic() < deadline:
                time.sleep(0.05)
            super().do_GET()
            (hold / "answered").touch()

    return HeldUnit


@contextlib.contextmanager
def x_display(size="1280x1024"):
    """A display of its own (Xvfb picks a free number), so that tests can run side by side."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        ready, _, _ = select.select([read], [], [], DISPLAY_LIMIT)
        number = os.read(read, 64).decode().strip() if ready else ""
        if not number:
            raise SystemExit("Xvfb gave no display")
        yield ":" + number
    finally:
        os.close(read)
        server.terminate()
        try:
            server.wait(timeout=DISPLAY_LIMIT)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Checks:
    def __init__(self):
        self.failures = []

    def that(self, holds, claim):
        print(("ok    " if holds else "FAIL  ") + claim)
        if not holds:
            self.failures.append(claim)


def calls(log, name):
    return [line for line in log if line.get("call") == name]


def after_step(log, step):
    """The lines after the stand-in's mark of step, up to the next mark."""
    marks = [i for i, line in enumerate(log) if line.get("step") == step]
    if not marks:
        return []
    rest = log[marks[0] + 1:]
    end = next((i for i, line in enumerate(rest) if "step" in line), len(rest))
    return rest[:end]


def check_common(check, scenario, log):
    check.that(all(line.get("ui") for line in log if "call" in line), "every call on the window's thread")
    late = [line["call"] for line in log if "call" in line and line.get("after_close")]
    check.that(not late, f"no call after Close {late if late else ''}")
    check.that(not any("timeout" in line for line in log), "no step of the stand-in waited in vain")
    unloaded = [line for line in log if line.get("unloaded")]
    check.that(bool(unloaded) and unloaded[-1]["live"] == 0,
               f"every object handed out was released {unloaded[-1]['live_kinds'] if unloaded else '(no unload)'}")
    inside = [line["destroyed_inside"] for line in log if "destroyed_inside" in line]
    check.that(not inside, f"the window is never destroyed inside a handler of the runtime {inside if inside else ''}")
    closes = calls(log, "Controller.Close")
    # (A view made for a window that is already gone is closed in its own completion: nothing else
    # can close it.)
    inside = [line for line in closes if "in_event" in line and line["parent_alive"]]
    check.that(not inside, f"the window's view is never closed inside a handler of the runtime {inside}")
    if any(line.get("complete") == "CreateCoreWebView2Controller" and line.get("ok") for line in log):
        # A view made after its window was closed is closed at once.
        alive = scenario != "close-starting"
        check.that(len(closes) == 1 and closes[0]["parent_alive"] == alive,
                   f"the view is closed once, {'while its window exists' if alive else 'its window gone'}")


def check_failure(check, scenario, log, status, stderr):
    check.that(status == 1, f"status 1 (got {status})")
    expected = FAILURE_PREFIX + FAILURES[scenario]
    check.that(expected in stderr, f"the sentence {expected!r} (printed: {stderr.strip()!r})")
    check.that(not any(line.get("step") == "page loaded" for line in log) or scenario == "browser-exit",
               "no page is shown")


def check_serving(check, log):
    served = {line["served"]: line for line in log if "served" in line}
    assets = [uri for uri in served if uri.startswith("korvo://app/assets/") and not uri.endswith("missing.js")]
    kinds = {Path(uri).suffix for uri in assets}
    check.that({".js", ".css", ".png"} <= kinds, f"the page refers to its script, style sheet and logo: {assets}")
    for uri in [APP_PAGE, "korvo://app/"] + assets:
        line = served.get(uri)
        if line is None:
            check.that(False, f"{uri} was served")
            continue
        headers = dict(h.split(": ", 1) for h in line["headers"].split("\r\n") if ": " in h)
        suffix = Path(uri).suffix or ".html"
        check.that(line["status"] == 200 and line["bytes"] > 0, f"{uri}: 200 with a body")
        check.that(headers.get("Content-Type") == TYPES.get(suffix), f"{uri}: Content-Type {headers.get('Content-Type')}")
        check.that(headers.get("Content-Security-Policy") == POLICY, f"{uri}: the product's content policy")
        check.that(headers.get("Cache-Control") == "no-store", f"{uri}: Cache-Control no-store")
    missing = served.get("korvo://app/assets/missing.js", {})
    check.that(missing.get("status") == 404, "an unknown path gets 404")
    filters = calls(log, "View.AddWebResourceRequestedFilter")
    check.that([f["filter"] for f in filters] == ["korvo://app/*"], "one filter, for the app's origin")


def check_navigation(check, log):
    navigations = [line for line in log if "navigation" in line]

    def allowed(uri, frame=False, kind=None):
        return [n["allowed"] for n in navigations
                if n["navigation"] == uri and n["frame"] == frame and (kind is None or n["kind"] == kind)]

    check.that(allowed(APP_PAGE, kind=2) == [True], "the app's own page loads")
    check.that(allowed("https://example.com/") == [False], "an external address is refused")
    check.that(allowed("file:///C:/windows/win.ini") == [False], "a file: address is refused")
    check.that(allowed(APP_PAGE, kind=0) == [False], "a reload of the app's page is refused")
    check.that(allowed("http://192.0.2.1/", frame=True) == [False], "a frame may not leave the app")
    windows = [line for line in log if "new_window" in line]
    check.that(len(windows) == 1 and windows[0]["handled"], "a new window is handled, and none opens")


def check_settings(check, log):
    settings = {line["call"].split(".", 1)[1]: line["value"] for line in log if line.get("call", "").startswith("Settings.")}
    for name in ("put_AreBrowserAcceleratorKeysEnabled", "put_IsZoomControlEnabled", "put_IsPinchZoomEnabled",
                 "put_IsSwipeNavigationEnabled", "put_IsGeneralAutofillEnabled", "put_AreDevToolsEnabled",
                 "put_AreHostObjectsAllowed"):
        check.that(settings.get(name) is False, f"{name}(FALSE)")
    menus = [line for line in log if "menu" in line]
    check.that(len(menus) == 2 and menus[0]["menu"] == ["cut", "copy", "paste"] and not menus[0]["handled"],
               f"the menu keeps cut, copy and paste: {menus[:1]}")
    check.that(len(menus) == 2 and menus[1]["menu"] == [] and menus[1]["handled"],
               f"with none of them left, no menu shows: {menus[1:]}")
    created = calls(log, "CreateCoreWebView2EnvironmentWithOptions")
    schemes = created[0].get("schemes", []) if created else []
    check.that(schemes == [{"name": "korvo", "secure": True, "authority": True, "origins": ["korvo://app"]}],
               f"the scheme korvo, secure, with an authority, for korvo://app: {schemes}")
    check.that(bool(created and created[0].get("target_version")), "a target runtime version is asked for")


def check_bridge(check, log, work):
    answers = {line["id"]: line for line in calls(log, "View.ExecuteScript") if "id" in line}
    check.that(any(line.get("token_found") for line in log), "the token is read from the injected script")
    check.that(sorted(answers) == [1, 2, 3, 6, 7], f"answers for the calls with an id only: {sorted(answers)}")

    def answer(i):
        return answers.get(i, {}).get("answer", {})

    check.that(answer(1).get("ok") is True and isinstance(answer(1).get("value"), dict), f"a right call: {answer(1)}")
    check.that(answers.get(1, {}).get("in_event") is None,
               "its command ran after the message's event had returned")
    check.that(answer(2).get("error") == FOREIGN, f"a wrong token is refused: {answer(2)}")
    check.that(answer(3).get("error") == FOREIGN, f"a foreign page is refused: {answer(3)}")
    check.that(answer(6).get("error") == "invalid args `text` for command `copy_text`: duplicate field `text`",
               f"a repeated key is refused: {answer(6)}")
    csv = work / "save" / "units.csv"
    check.that(answer(7).get("ok") is True and csv.is_file() and csv.stat().st_size > 3_000_000,
               f"the 65536-unit export is answered and written: {answer(7)}")
    if csv.is_file():
        with csv.open("rb") as written:
            lines = sum(1 for _ in written)
        check.that(lines == 65537, f"the file holds the header and 65536 units ({lines} lines)")


def check_window(check, log):
    def seen(step, name, **values):
        return any(line.get("call") == name and all(line.get(k) == v for k, v in values.items())
                   for line in after_step(log, step))

    check.that(seen("minimise", "Controller.put_IsVisible", value=False), "minimised: the view is hidden")
    check.that(seen("restore", "Controller.put_IsVisible", value=True), "restored: the view is shown")
    check.that(seen("restore", "Controller.put_Bounds", fills_client=True), "restored: the view fills the client area")
    check.that(seen("resize", "Controller.put_Bounds", fills_client=True), "resized: the view fills the client area")
    check.that(seen("setfocus", "Controller.MoveFocus"), "WM_SETFOCUS gives the view the keyboard")
    check.that(seen("activate", "Controller.MoveFocus"), "WM_ACTIVATE gives the view the keyboard")
    check.that(seen("dpichanged", "Controller.put_Bounds", fills_client=True),
               "a DPI change: the view fills the new client area")
    start = calls(log, "Controller.put_Bounds")
    check.that(bool(start) and start[0]["fills_client"], "at start the view fills the client area")


def deliveries(log, channel):
    return [line["delivery"] for line in log if line.get("delivery", {}).get("channel") == channel]


def check_channels(check, log):
    answers = {line["id"]: line["answer"] for line in calls(log, "View.ExecuteScript") if "id" in line}
    first = deliveries(after_step(log, "scan"), 1)
    check.that(answers.get(1, {}).get("ok") is True, f"the first scan is answered with its summary: {answers.get(1)}")
    check.that([d["sequence"] for d in first] == list(range(1, len(first) + 1)) and len(first) > 1,
               f"its messages arrive once each in sequence order: {[d['sequence'] for d in first]}")
    messages = [d["message"] for d in first]
    scanned = [(m["scanned"], m["total"]) for m in messages if m.get("type") == "progress"]
    check.that(bool(scanned) and scanned == sorted(scanned) and scanned[-1] == (5, 5),
               f"its progress counts up to 5 of 5: {scanned}")
    units = [m["device"] for m in messages if m.get("type") == "device"]
    check.that(any(u.get("mac") == FAKE_MAC and u.get("ips") == [FAKE_UNIT[0]] for u in units),
               f"the fake unit on {FAKE_UNIT[0]} is reported: {units}")

    before = deliveries(after_step(log, "second scan"), 2)
    check.that(bool(before), "the second scan was delivering when its document was replaced")
    between = [line for step in ("new document", "release") for line in after_step(log, step) if "delivery" in line]
    check.that(not between, f"nothing of the old scan reaches the new document: {between}")
    again = deliveries(after_step(log, "scan in the new document"), 2)
    sequences = [d["sequence"] for d in again]
    check.that(answers.get(3, {}).get("ok") is True, f"the new document's scan is answered: {answers.get(3)}")
    check.that(bool(again) and sequences == list(range(1, len(again) + 1)),
               f"its channel 2 starts afresh, with none of the old scan's messages: {sequences}")
    check.that(2 not in answers, "the old document's call is not answered to the new one")


def restores(log):
    return [c["restore"] for c in calls(log, "View.ExecuteScript") if "restore" in c]


def check_restore(check, log):
    loads = [c["uri"] for c in calls(log, "View.Navigate")]
    check.that(loads == [APP_PAGE, APP_PAGE], f"the page is loaded again after its renderer ended: {loads}")
    after_exit = after_step(log, "process ends")  # up to the held unit's release: the scan still runs
    handed = restores(after_exit)
    check.that(len(handed) == 1 and restores(log) == handed, f"the list is handed over once, after the exit: {handed}")
    if len(handed) != 1:
        return
    served = [i for i, line in enumerate(after_exit) if line.get("served") == APP_PAGE]
    script = [i for i, line in enumerate(after_exit) if "restore" in line]
    check.that(bool(served) and served[0] < script[0], "it reaches the new document, once that has loaded")
    messages = handed[0]
    check.that(all(m.get("type") == "device" for m in messages), f"each is a device message: {messages}")
    keys = [m["device"]["key"] for m in messages]
    check.that(len(keys) == len(set(keys)), f"each unit once: {keys}")
    units = [m["device"] for m in messages]
    check.that(any(u.get("mac") == FAKE_MAC and u.get("ips") == [FAKE_UNIT[0]] for u in units),
               f"the fake unit on {FAKE_UNIT[0]} is among them: {units}")


def check_placement(check, scenario, log, saved):
    opened = next((line for line in log if line.get("step") == "opened"), None)
    if opened is None:
        check.that(False, "the stand-in saw where the window opened")
        return
    x, y, width, height = opened["rect"]
    left, top, work_width, work_height = opened["work"]
    on_screen = left <= x and top <= y and x + width <= left + work_width and y + height <= top + work_height
    if scenario in ("placement", "placement-maximised"):
        check.that([x, y, width, height] == [100, 80, 700, 650] or opened["maximised"],
                   f"the kept place is restored: {opened['rect']}")
        check.that(opened["maximised"] == (scenario == "placement-maximised"), f"maximised: {opened['maximised']}")
    else:
        check.that(on_screen, f"the window {opened['rect']} lies within the work area {opened['work']}")
        check.that(abs(x - (left + (work_width - width) // 2)) <= 1 and abs(y - (top + (work_height - height) // 2)) <= 1,
                   f"and is centred in it: {opened['rect']}")
    if scenario == "small-screen":
        check.that(height == work_height, f"fitted to the work area's height: {height} of {work_height}")
    kept = PLACEMENTS[scenario][1]
    if kept is not None:
        check.that(saved == kept, f"the place kept at the end: {saved!r}")


def isolate():
    """Runs this script again in a network namespace with only loopback, so that the fake unit's
    address and every address the scan tries stay inside."""
    if sorted(name for _, name in socket.if_nameindex()) == ["lo"]:
        return
    os.execvp("unshare", ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
                          sys.executable, *sys.argv])


def main():
    parser = argparse.ArgumentParser()
    for option in ("--scenario", "--window", "--loader", "--wine", "--work"):
        parser.add_argument(option, required=True)
    options = parser.parse_args()
    work = Path(options.work)
    shutil.rmtree(work, ignore_errors=True)
    (work / "save").mkdir(parents=True)
    (work / "hold").mkdir()
    units = []
    if options.scenario in ("channels", "renderer-exit-scanning"):
        isolate()
        sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
        from window_test import FakeUnit, serve  # noqa: E402 (found once the path is set)
        units = [serve(*FAKE_UNIT, FakeUnit), serve(*HELD_UNIT, held_unit(FakeUnit, work / "hold"))]
    window = work / "korvo37-ip-scanner.exe"
    shutil.copy(options.window, window)
    shutil.copy(options.loader, work / "WebView2Loader.dll")
    log_path = work / "standin.log"
    state = work / "state"
    seeded = PLACEMENTS.get(options.scenario, (None, None))[0]
    if seeded is not None:
        state.mkdir()
        (state / "window").write_text(seeded)

    # A wine prefix of the window tests alone (they take turns in it): its server, and the desktop
    # process that belongs to the display of the test that started it, end with each test.
    build = Path(options.window).parent
    prefix = build / "wine-window"
    wineserver = str(Path(options.wine).parent / "wineserver")
    env = dict(os.environ)
    env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               KORVO_STANDIN_SCENARIO=options.scenario, KORVO_STANDIN_LOG=windows_path(log_path),
               KORVO_AUTOMATION_SAVE_DIR=windows_path(work / "save"), KORVO_AUTOMATION_STATE_DIR=windows_path(state),
               KORVO_STANDIN_HOLD=windows_path(work / "hold"))
    command = [options.wine, str(window), "--automation"]
    with x_display(SCREENS.get(options.scenario, "1280x1024")) as display:
        env["DISPLAY"] = display
        try:
            if not (prefix / "system.reg").is_file():
                subprocess.run([options.wine, "wineboot", "--init"], env=env, capture_output=True,
                               timeout=PREFIX_LIMIT)
            run = subprocess.run(command, env=env, capture_output=True, text=True, errors="replace",
                                 timeout=RUN_LIMIT)
            status, stderr = run.returncode, run.stderr
        except subprocess.TimeoutExpired as expired:
            status, stderr = "hung", str(expired.stderr or "")
        finally:
            subprocess.run([wineserver, "-k"], env=env, capture_output=True, timeout=DISPLAY_LIMIT, check=False)
            (work / "hold" / "release").touch()  # no request of the held unit outlasts the test
            for unit in units:
                unit.shutdown()
    log = []
    if log_path.is_file():
        for line in log_path.read_text(errors="replace").splitlines():
            try:
                log.append(json.loads(line))
            except json.JSONDecodeError:
                log.append({"unreadable": line})

    check = Checks()
    check.that(bool(log), "the window loaded the stand-in")
    scenario = options.scenario
    if scenario in FAILURES:
        check_failure(check, scenario, log, status, stderr)
    else:
        check.that(status == 0, f"status 0 (got {status}; printed: {stderr.strip()[-500:]!r})")
        loaded = any(line.get("step") == "page loaded" for line in log)
        if scenario == "close-starting":
            check.that(not loaded, "closed before its page loaded")
        else:
            check.that(loaded, "the app's page loaded")
    check_common(check, scenario, log)
    if scenario == "renderer-exit":
        loads = [c["uri"] for c in calls(log, "View.Navigate")]
        check.that(loads == [APP_PAGE, APP_PAGE], f"the page is loaded again after its renderer ended: {loads}")
        check.that(not restores(log), "with no scan, no list is handed to it")
    elif scenario == "renderer-exit-scanning":
        check_restore(check, log)
    elif scenario == "renderer-unresponsive":
        told = [line for line in log if line.get("step") == "process ends"]
        loads = [c["uri"] for c in calls(log, "View.Navigate")]
        check.that(len(told) == 3, f"the runtime said three times that the renderer does not answer ({len(told)})")
        check.that(loads == [APP_PAGE], f"the page is not loaded again, so its list stays: {loads}")
    elif scenario == "serving":
        check_serving(check, log)
    elif scenario == "navigation":
        check_navigation(check, log)
    elif scenario == "settings":
        check_settings(check, log)
    elif scenario == "bridge":
        check_bridge(check, log, work)
    elif scenario == "window":
        check_window(check, log)
    elif scenario == "channels":
        check_channels(check, log)
    elif scenario in PLACEMENTS:
        kept = state / "window"
        check_placement(check, scenario, log, kept.read_text() if kept.is_file() else None)

    if check.failures:
        print(f"{len(check.failures)} check(s) failed; the stand-in's log is {log_path}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
