#!/usr/bin/env bash
# Installs every dependency, builds everything and runs every test. CI runs exactly this.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

summary=()
status=0
step() {  # step NAME COMMAND...: runs one stage, remembers how it went, goes on either way
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    summary+=("PASS  $name")
  else
    summary+=("FAIL  $name")
    status=1
  fi
}

export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc)

step "ui build and unit tests" bash -c "cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run build && npm test"
step "ui browser tests" bash -c "cd ui && npm run e2e"

step "build debug" bash -c "cmake --preset debug >/dev/null && cmake --build build/debug -j$jobs"
step "tests debug" ctest --test-dir build/debug -j"$jobs" --timeout 600

step "window tests (Xvfb, WebKitWebDriver)" tests/shell/run_window_tests.sh build/debug

step "fuzz the reply parser" bash scripts/fuzz.sh

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
