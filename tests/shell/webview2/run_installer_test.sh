#!/usr/bin/env bash
# The installer refuses to run while the scanner's window is open: a stand-in window of the
# scanner's class is held open under wine, and a silent install must end with status 2 and write
# nothing.
#   run_installer_test.sh WINE64 RUNNING_WINDOW_EXE INSTALLER WORK
set -euo pipefail
wine=$1 running=$2 installer=$3 work=$4
# The window tests' own prefix, which they take turns in; its server ends with the test.
export WINEPREFIX=$(dirname "$installer")/wine-window WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineserver=$(dirname "$wine")/wineserver
windows_path() { echo "Z:${1//\//\\}"; }

rm -rf "$work"
mkdir -p "$work"
# A display of its own: Xvfb picks a free number and writes it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
server=$!
holder=
trap 'kill $holder $server 2>/dev/null || true; wait $holder $server 2>/dev/null || true
  timeout 30 "$wineserver" -k 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || { echo "FAIL  Xvfb gave no display"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
[[ -f $WINEPREFIX/system.reg ]] || timeout 240 "$wine" wineboot --init >/dev/null 2>&1 || true
ready=$work/ready
timeout 150 "$wine" "$running" "$(windows_path "$ready")" &
holder=$!
for _ in $(seq 900); do
  [[ -e $ready ]] && break
  sleep 0.1
done
[[ -e $ready ]] || { echo "FAIL  the stand-in window did not start"; exit 1; }

target=$work/install
status=0
timeout 120 "$wine" "$installer" /S "/D=$(windows_path "$target")" || status=$?
if ((status != 2)); then
  echo "FAIL  the installer ended with status $status while the scanner's window was open"
  exit 1
fi
if [[ -e $target ]]; then
  echo "FAIL  the installer wrote into $target: $(ls -A "$target")"
  exit 1
fi
echo "ok    the installer refuses, with status 2, while the scanner's window is open"
