#!/usr/bin/env bash
# The installer refuses to run while the scanner's window is open: a stand-in window of the
# scanner's class is held open under wine, and a silent install must end with status 2 and write
# nothing. Then: a second install goes where the first went; while the installed korvo37-scan.exe
# runs, an install over it and an uninstall both refuse before touching any file (the window's
# executable stays the old one, the Uninstall entry stays); once it ends, the uninstall removes it all.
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

# The installed korvo37-scan.exe runs, waiting for its input, as a technician's script may leave it.
old_window="the window of the first install"
printf '%s' "$old_window" >"$first/korvo37-ip-scanner.exe"
mkfifo "$work/scan-input"
exec 5<>"$work/scan-input"
timeout 150 "$wine" "$first/korvo37-scan.exe" call plan_range - <&5 >/dev/null 2>&1 &
holder=$!
# Running once wine (timeout's child) has mapped the program's image.
running=false
for _ in $(seq 300); do
  if grep -qs 'korvo37-scan\.exe' /proc/"$(pgrep -P "$holder" | head -1)"/maps; then
    running=true
    break
  fi
  sleep 0.1
done
$running || fail "korvo37-scan.exe did not start"
status=0
timeout 120 "$wine" "$installer" /S || status=$?
((status == 2)) || fail "an install while korvo37-scan.exe runs ended with status $status"
[[ $(cat "$first/korvo37-ip-scanner.exe") == "$old_window" ]] ||
  fail "an install while korvo37-scan.exe runs replaced the window's executable (a mixed install)"
echo "ok    an install while korvo37-scan.exe runs refuses with status 2 and replaces nothing"
status=0
timeout 120 "$wine" "$first/uninstall.exe" /S "_?=$(windows_path "$first")" || status=$?
((status == 2)) || fail "an uninstall while korvo37-scan.exe runs ended with status $status"
[[ -f $first/korvo37-ip-scanner.exe ]] || fail "an uninstall while korvo37-scan.exe runs deleted the window's executable"
has_entry || fail "an uninstall that refused removed the Uninstall entry"
echo "ok    an uninstall while korvo37-scan.exe runs refuses with status 2, deletes nothing and keeps the entry"
exec 5>&-  # its input ends, and so does it
let_go

timeout 120 "$wine" "$first/uninstall.exe" /S "_?=$(windows_path "$first")" || fail "the uninstall ended with status $?"
has_entry && fail "the uninstall kept the Uninstall entry"
[[ -e $first/korvo37-scan.exe ]] && fail "the uninstall left korvo37-scan.exe"
echo "ok    let go, the uninstall removes the program and its Uninstall entry"
