#!/usr/bin/env bash
# Runs the window tests: the real korvo37-ip-scanner driven by WebKitWebDriver under Xvfb, in a
# fresh network namespace that has only the loopback interface, so the page must load with no
# network and every test server stays inside.
#   tests/shell/run_window_tests.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run_window_tests.sh BUILD_DIR}" && pwd)
app=$build/korvo37-ip-scanner
[ -x "$app" ] || { echo "no $app" >&2; exit 1; }
# Xvfb keeps its screen in a file there, so that the tests can see what is on the display.
screen=$(mktemp -d)
trap 'rm -rf "$screen"' EXIT
timeout --kill-after=10 300 unshare --net -- bash -c '
  ip link set lo up
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -fbdir $5" python3 "$1" --app "$2" --screenshot "$3" --log "$4" \
    --framebuffer "$5/Xvfb_screen0"
' bash "$here/window_test.py" "$app" "$build/korvo37-ip-scanner-window.png" "$build/korvo37-ip-scanner-window.log" \
  "$screen"
