#!/usr/bin/env bash
# Every test of the Windows build, run by ctest under wine.
#   scripts/windows/run-tests.sh BUILD_DIR
source "$(dirname "$0")/common.sh"

# The prefix is made once, before tests start side by side in it.
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || fail "wine could not make its prefix in $WINEPREFIX"
timeout 900 ctest --test-dir "$build" -j"$(nproc)" --timeout 300 --output-on-failure || fail "ctest under wine"
windows_done
