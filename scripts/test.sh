#!/usr/bin/env bash
# Installs every dependency, builds everything and runs every test. CI runs exactly this.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

summary=()
failed_logs=()
status=0
logs=$root/build/logs
rm -rf "$logs" && mkdir -p "$logs"
step() {  # step NAME COMMAND...: runs one stage, remembers how it went, goes on either way
  local name=$1 started=$SECONDS log
  log=$logs/$(printf '%02d' ${#summary[@]})-${1//[^a-z0-9]/-}.log
  shift
  echo "=== $name"
  if "$@" 2>&1 | tee "$log"; then
    summary+=("PASS  $name ($((SECONDS - started)) s)")
  else
    summary+=("FAIL  $name ($((SECONDS - started)) s)")
    failed_logs+=("$log")
    status=1
  fi
}

# The lines of a failed stage's log that say what failed, so that they stand at the end of the
# run's output beside the summary.
why_failed() {
  grep -a -E "FAILED|Failed|failed|not ok|Error|error:|Failure|Expected|Which is|Value of|runtime error|SUMMARY: |WARNING: ThreadSanitizer|timed out|Timeout" "$1" |
    grep -v -E "^\s*$|^\s+Start |   Passed |0 failed|tests failed out of|\(0\)" | tail -n 40
}

export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc)

step "ui build and unit tests" bash -c "cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run build && npm test"
step "ui browser tests" bash -c "cd ui && npm run e2e"

step "build debug" bash -c "cmake --preset debug >/dev/null && cmake --build build/debug -j$jobs"
step "tests debug" ctest --test-dir build/debug -j"$jobs" --timeout 600

step "window tests (Xvfb, WebKitWebDriver)" tests/shell/run_window_tests.sh build/debug

# The core and korvo37-scan.exe cross-built with mingw-w64 and tested under wine, held against
# the Linux scanner just built.
step "windows build and tests (wine)" env KORVO_JOBS="$jobs" KORVO_LINUX_SCANNER="$root/build/debug/korvo37-scan" bash scripts/test-windows.sh

# The session, the sweep and the probe share state across the runtime's threads.
tsan_tests=(test_runtime test_probe test_session test_sweep test_platform)
step "build tsan" bash -c "cmake --preset tsan >/dev/null && cmake --build build/tsan -j$jobs --target ${tsan_tests[*]}"
step "tests tsan" ctest --test-dir build/tsan -j"$jobs" --timeout 600 -L "runtime|probe|session|sweep|platform"

# One clang build with AddressSanitizer + UBSan serves every suite that needs no window and the
# fuzz targets of every parser of outside input.
step "build asan" bash -c "cmake --preset asan >/dev/null && cmake --build build/asan -j$jobs"
# Left out here, still run by the debug stage: the sweep under `ulimit -n 64` uses every descriptor
# the process may have, and UBSan's vptr check needs one of its own (a pipe) to read a vtable; finding
# none it reports a fault that is not there.
asan_left_out="ScanFaults.TooFewDescriptors"
step "tests asan" ctest --test-dir build/asan -j"$jobs" --timeout 600 -E "$asan_left_out"
step "fuzz every parser (30 s each)" bash scripts/fuzz.sh

step "Debian package" bash scripts/package.sh

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
for log in "${failed_logs[@]}"; do
  echo
  echo "=== why $(basename "$log" .log) failed (whole log: ${log#"$root"/})"
  why_failed "$log" || true
done
exit $status
