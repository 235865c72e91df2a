#!/usr/bin/env bash
# Counts the rows the real window shows of a big site: korvo37-ip-scanner, driven by WebKitWebDriver
# under Xvfb, scans the 252 simulated units of korvo_big_site and prints how many whole rows are in
# view at each window size (see app_rows_test.py).
#   tests/e2e/run_app_rows_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run_app_rows_test.sh BUILD_DIR}" && pwd)
for program in "$build/korvo37-ip-scanner" "$build/korvo_big_site"; do
  [ -x "$program" ] || { echo "no $program" >&2; exit 1; }
done
exec timeout --kill-after=20 360 python3 "$here/app_rows_test.py" --build "$build" \
  --app "$build/korvo37-ip-scanner" --log "$build/korvo37-ip-scanner-rows.log"
