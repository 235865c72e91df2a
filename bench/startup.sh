#!/usr/bin/env bash
# Start-up and size of the window: process start to the page's load event under Xvfb (target
# <= 300 ms), started directly and under WebKitWebDriver, and the stripped executable with the
# page embedded (target <= 4 MiB).
#   bench/startup.sh BUILD_DIR [RUNS]      (a Release build: cmake --preset release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: startup.sh BUILD_DIR [RUNS]}" && pwd)
app=$build/korvo37-ip-scanner
[ -x "$app" ] || { echo "no $app" >&2; exit 1; }
status=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strip -o "$work/stripped" "$app"
bytes=$(stat -c %s "$work/stripped")
limit=$((4 * 1024 * 1024))
awk -v b="$bytes" 'BEGIN { printf "stripped executable: %d bytes (%.2f MiB, target <= 4 MiB)\n", b, b / 1048576 }'
((bytes <= limit)) || status=1

# The library that notes the direct start's timeline from outside the product.
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
cc -O2 -shared -fPIC -o "$work/startup_stamps.so" "$here/startup.c" $(pkg-config --cflags --libs webkit2gtk-4.1) -ldl

# No network: the page comes from the executable; the driver talks to the window over loopback.
timeout --kill-after=10 600 unshare --net -- bash -c '
  ip link set lo up
  exec xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$1" --app "$2" --stamps-library "$3" --runs "$4"
' bash "$here/startup.py" "$app" "$work/startup_stamps.so" "${2:-7}" || status=1
exit $status
