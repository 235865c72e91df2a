# shellcheck shell=bash
# Sourced with scripts/lib/steps.sh: the stages of the Windows build, shared by scripts/test.sh and
# scripts/test-windows.sh.
#   windows_steps BUILD_DIR LINUX_SCANNER         the build, then the checks below
#   windows_build_step BUILD_DIR
#   windows_check_steps BUILD_DIR LINUX_SCANNER   the checks of a build made before
# The build first (preset windows, mingw-w64, the WebView2 SDK from NuGet); then its executables'
# imports, its tests under wine, the window's resources and its start without a WebView2 Runtime,
# the installer's round trip, a configure without dotnet, korvo37-scan.exe against the Linux
# korvo37-scan, and its sweep of an on-link range. A failed build fails every stage after it, each
# saying what is missing.
windows_steps() {
  windows_build_step "$1"
  windows_check_steps "$1" "$2"
}

windows_build_step() {
  step "windows build (mingw-w64)" bash scripts/windows/build.sh "$1"
}

windows_check_steps() {
  local build=$1 linux_scanner=$2
  step "windows: Windows' own DLLs only" bash scripts/windows/check-imports.sh "$build"
  step "windows tests (wine)" bash scripts/windows/run-tests.sh "$build"
  step "windows: the window's resources and start" bash scripts/windows/check-window.sh "$build"
  step "windows: the installer's round trip" bash scripts/windows/check-installer.sh "$build"
  step "windows: configure without dotnet" bash scripts/windows/check-without-dotnet.sh "$build"
  step "windows: korvo37-scan.exe against korvo37-scan" tests/windows/parity.sh "$build" "$linux_scanner"
  step "windows: korvo37-scan.exe sweeps an on-link range" tests/windows/sweep_link.sh "$build"
}
