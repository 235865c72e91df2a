#!/usr/bin/env bash
# The installer refuses to run while the scanner's window is open: a stand-in window of the
# scanner's class is held open under wine, and a silent install must end with status 2 and write
# nothing. Then: a second install goes where the first went; a file held open fails an install
# over it and an uninstall, which keeps the Uninstall entry; let go, the uninstall removes it all.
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

# Each step with the stand-in holding one file (or its window) open until it is let go.
hold() {
  rm -f "$ready"
  timeout 150 "$wine" "$running" "$(windows_path "$ready")" "$@" &
  holder=$!
  for _ in $(seq 900); do
    [[ -e $ready ]] && break
    sleep 0.1
  done
  [[ -e $ready ]] || { echo "FAIL  the stand-in did not start"; exit 1; }
}
let_go() {
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=
}
fail() {
  echo "FAIL  $1"
  exit 1
}
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\korvo37-ip-scanner'
has_entry() { timeout 60 "$wine" reg query "$entry" /v InstallLocation >/dev/null 2>&1; }
let_go

first=$work/first
timeout 120 "$wine" "$installer" /S "/D=$(windows_path "$first")" || fail "the first install ended with status $?"
[[ -f $first/korvo37-scan.exe ]] || fail "the first install wrote no korvo37-scan.exe"
local_data=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local 2>/dev/null | head -1 || true)
[[ -n $local_data ]] || fail "the wine prefix has no AppData\\Local"
default=$local_data/Programs/korvo37-ip-scanner
rm -rf "$default"
rm -f "$first/korvo37-scan.exe"
timeout 120 "$wine" "$installer" /S || fail "the second install ended with status $?"
[[ -f $first/korvo37-scan.exe ]] || fail "the second install did not go over the first"
[[ -e $default ]] && fail "the second install went to the default folder"
echo "ok    a second install goes where the first went (InstallDirRegKey)"

hold "$(windows_path "$first/korvo37-scan.exe")"
status=0
timeout 120 "$wine" "$installer" /S || status=$?
((status != 0)) || fail "an install over a file in use reported success"
echo "ok    an install over a file in use fails, with status $status (AllowSkipFiles off)"
status=0
timeout 120 "$wine" "$first/uninstall.exe" /S "_?=$(windows_path "$first")" || status=$?
((status == 2)) || fail "an uninstall with a file in use ended with status $status"
has_entry || fail "an uninstall that left a file removed the Uninstall entry"
echo "ok    an uninstall that cannot delete a file fails with status 2 and keeps the Uninstall entry"
let_go

timeout 120 "$wine" "$first/uninstall.exe" /S "_?=$(windows_path "$first")" || fail "the uninstall ended with status $?"
has_entry && fail "the uninstall kept the Uninstall entry"
[[ -e $first/korvo37-scan.exe ]] && fail "the uninstall left korvo37-scan.exe"
echo "ok    let go, the uninstall removes the program and its Uninstall entry"
