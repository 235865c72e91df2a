#!/usr/bin/env bash
# Runs the scan test of the real window: korvo37-ip-scanner, driven by WebKitWebDriver under Xvfb,
# scans the simulated unit site in network namespaces of the test's own (see app_scan_test.py).
#   tests/e2e/run_app_scan_test.sh BUILD_DIR [SCREENSHOT]
# SCREENSHOT (default BUILD_DIR/korvo37-ip-scanner-scan.png) receives the window with the units
# listed, at the window's default size; the screenshots in docs/ come from the page's browser
# tests, which also take the wide and the smallest window.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run_app_scan_test.sh BUILD_DIR [SCREENSHOT]}" && pwd)
screenshot=${2:-$build/korvo37-ip-scanner-scan.png}
for program in "$build/korvo37-ip-scanner" "$build/korvo_unit_site"; do
  [ -x "$program" ] || { echo "no $program" >&2; exit 1; }
done
exec timeout --kill-after=20 360 python3 "$here/app_scan_test.py" --build "$build" \
  --app "$build/korvo37-ip-scanner" --screenshot "$(realpath -m "$screenshot")" \
  --log "$build/korvo37-ip-scanner-scan.log"
