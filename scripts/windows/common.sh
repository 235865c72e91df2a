# Sourced by the checks of the Windows build: the build folder (the first argument, made absolute),
# the version it was configured with, wine in the build's own prefix, and pass and fail lines. A
# check reports every failure it finds and then ends as windows_done says.
set -euo pipefail
build=$(realpath -m "${1:?usage: $(basename "$0") BUILD_DIR}")
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# Quiet, and without offering to download Mono and Gecko into a new prefix: nothing here needs them.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [[ -z $version ]]; then
  echo "FAIL  $build is no configured build (no project version in its CMakeCache.txt)" >&2
  exit 1
fi
installer=$build/korvo37-ip-scanner-$version-setup.exe

failures=0
fail() {
  echo "FAIL  $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok    $*"; }
windows_done() {
  if ((failures)); then
    echo "$(basename "$0"): $failures failure(s)" >&2
    exit 1
  fi
}
