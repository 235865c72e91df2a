#!/usr/bin/env bash
# Installs every dependency, builds everything and runs every test. CI runs exactly this.
# Each configuration is built once: the page first, embedded by every build of the window; one g++
# build with Debian's flags and the tests, which runs every suite and is then packaged; the
# Windows cross-build; the ThreadSanitizer and AddressSanitizer builds. Each compiles its targets in
# batches (unity builds). With Debian's ccache the builds go through a cache kept on the machine
# (scripts/lib/compiler-cache.sh). The builds keep both cores busy, and the suites mostly wait (on
# units in namespaces, timers, child processes, wine), so each build's suites run beside the next
# build, each stage still with its own log and summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/lib/steps.sh
source scripts/lib/windows-steps.sh

steps_begin "$root/build/logs"
step "install dependencies" bash scripts/install-deps.sh
((steps_status == 0)) || steps_finish
# After the installation, which brings ccache to a new machine.
source scripts/lib/compiler-cache.sh

export CTEST_OUTPUT_ON_FAILURE=1
# Every build here compiles its targets in batches (unity builds): from scratch they take under half
# the CPU. scripts/package.sh and scripts/windows/build.sh take it from the environment.
export KORVO_UNITY_BUILD=ON
jobs=$(nproc)

# The page, built once: the browser tests load ui/dist, and every build of the window embeds it.
step "ui build" bash -c "cd ui && rm -rf dist && npm run build"
export KORVO_UI_DIST=$root/ui/dist
step "ui unit tests" bash -c "cd ui && npm test"
step "ui browser tests" bash -c "cd ui && npm run e2e"

# The package's build: g++ with Debian's flags and hardening, assertions on, and every test suite.
package=$root/build/package
step "build package (with the tests)" env KORVO_PACKAGE_BUILD="$package" bash scripts/package.sh --tests --build-only
package_checks() {
  # Twice as many suites at once as cores: they used a quarter of one core over 100 s.
  step "tests" ctest --test-dir "$package" -j"$((2 * jobs))" --timeout 600
  step "window tests (Xvfb, WebKitWebDriver)" tests/shell/run_window_tests.sh "$package"
  step "Debian package" env KORVO_PACKAGE_BUILD="$package" bash scripts/package.sh --built
}
steps_beside package_checks

# The core, korvo37-scan.exe and the window cross-built with mingw-w64 and tested under wine,
# korvo37-scan.exe held against the Linux scanner just built.
windows=$root/build/windows
windows_build_step "$windows"
steps_join
steps_beside windows_check_steps "$windows" "$package/korvo37-scan"

# One clang build with AddressSanitizer + UBSan serves every suite that needs no window and the
# fuzz targets of every parser of outside input.
step "build asan" bash -c "cmake --preset asan -DKORVO_UNITY_BUILD=$KORVO_UNITY_BUILD >/dev/null && cmake --build build/asan -j$jobs"
steps_join
asan_checks() {
  # Left out here, still run by the package's build: these sweeps run short of descriptors on
  # purpose (`ulimit -n 64`, or six left to the process), and UBSan's vptr check needs one of its
  # own (a pipe) to read a vtable; finding none it reports a fault that is not there.
  local left_out="ScanFaults.TooFewDescriptors|SweepLink.ADescriptorShortage"
  # These wait too: four at a time used half a core.
  step "tests asan" ctest --test-dir build/asan -j"$((2 * jobs))" --timeout 600 -E "$left_out"
}
steps_beside asan_checks

# The session, the sweep and the probe share state across the runtime's threads.
tsan_tests=(test_runtime test_probe test_session test_sweep test_platform)
step "build tsan" bash -c "cmake --preset tsan -DKORVO_UNITY_BUILD=$KORVO_UNITY_BUILD >/dev/null && cmake --build build/tsan -j$jobs --target ${tsan_tests[*]}"
step "tests tsan" ctest --test-dir build/tsan -j"$jobs" --timeout 600 -L "runtime|probe|session|sweep|platform"
# Each fuzz target runs for its time, whatever runs beside it.
step "fuzz every parser (30 s each)" bash scripts/fuzz.sh

steps_finish
