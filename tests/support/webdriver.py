"""A small WebDriver client for the tests that drive the real window through WebKitWebDriver.

Plain HTTP on the driver's port, only the endpoints the tests use, every call bounded by a time-out;
and the bookkeeping of checks that report one line each.
"""

import base64
import json
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the key of an element reference in WebDriver


class WebDriverError(Exception):
    pass


class Session:
    """The few WebDriver endpoints the checks need, over plain HTTP."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.id = None

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return json.loads(reply.read() or b"null")["value"]
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode(errors="replace")) from None

    def start(self, app):
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": app, "args": ["--automation"]}}}}
        self.id = self.call("POST", "/session", capabilities, timeout=90)["sessionId"]
        self.call("POST", self.path("/timeouts"), {"script": 30000, "pageLoad": 30000})

    def path(self, tail):
        return f"/session/{self.id}{tail}"

    def run(self, script, *args):
        return self.call("POST", self.path("/execute/sync"), {"script": script, "args": list(args)})

    def run_async(self, script, *args, timeout=60):
        return self.call("POST", self.path("/execute/async"), {"script": script, "args": list(args)},
                         timeout=timeout)

    def invoke(self, name, args=None, timeout=60):
        """korvo.invoke in the page: {"value": ...} or {"error": ...}."""
        return self.run_async("""
            const [name, args, done] = arguments;
            const call = args === null ? korvo.invoke(name) : korvo.invoke(name, args);
            call.then((value) => done({value}), (error) => done({error, type: typeof error}));
        """, name, args, timeout=timeout)

    def window_rect(self, rect=None):
        if rect is None:
            return self.call("GET", self.path("/window/rect"))
        return self.call("POST", self.path("/window/rect"), rect)

    def screenshot(self):
        return base64.b64decode(self.call("GET", self.path("/screenshot")))

    def close(self):
        if self.id is not None:
            try:
                self.call("DELETE", self.path(""), timeout=20)
            except (OSError, WebDriverError):
                pass


def wait_for(condition, limit, step=0.1):
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, function):
        try:
            function()
        except Exception as error:  # a check's failure is reported, the next one still runs
            self.failed += 1
            print(f"FAIL  {name}: {type(error).__name__}: {error}", flush=True)
        else:
            self.passed += 1
            print(f"PASS  {name}", flush=True)


def expect(actual, wanted, what=""):
    if actual != wanted:
        raise AssertionError(f"{what} {actual!r} != {wanted!r}".strip())


def stop_driver(session, driver):
    """Ends the session, which closes the app, and then the driver."""
    session.close()
    driver.terminate()
    try:
        driver.wait(10)
    except subprocess.TimeoutExpired:
        driver.kill()


def driver_ready(session):
    try:
        return session.call("GET", "/status", timeout=2)["ready"]
    except (OSError, WebDriverError, KeyError):
        return False
