#!/usr/bin/env bash
# The window korvo37-ip-scanner.exe: a GUI-subsystem program with its version, icon and manifest
# (common controls 6, per-monitor DPI), and, as wine has no WebView2 Runtime, one that says so
# and ends with a failure instead of hanging.
#   scripts/windows/check-window.sh BUILD_DIR
source "$(dirname "$0")/common.sh"
window_exe=$build/korvo37-ip-scanner.exe
window_limit=30  # seconds for the window to give up without a WebView2 Runtime

headers=$(x86_64-w64-mingw32-objdump -p "$window_exe")
if grep -q '^Subsystem.*(Windows GUI)' <<<"$headers"; then
  pass "GUI subsystem"
else
  fail "korvo37-ip-scanner.exe is no GUI-subsystem program"
fi
resources=$(x86_64-w64-mingw32-windres -i "$window_exe" -O rc 2>&1 | tr -d '\r')
for expected in 'VALUE "CompanyName", "Korvo 37"' 'VALUE "FileDescription", "Korvo 37 IP Scanner"' \
  'VALUE "ProductName", "Korvo 37 IP Scanner"' "VALUE \"FileVersion\", \"$version\"" \
  "VALUE \"ProductVersion\", \"$version\"" 'VALUE "OriginalFilename", "korvo37-ip-scanner.exe"' \
  "FILEVERSION ${version//./, }, 0" '1 14 /* RT_GROUP_ICON */'; do
  grep -qF "$expected" <<<"$resources" || fail "the window's resources lack $expected"
done
manifest=$(python3 - "$window_exe" <<'PYTHON'
import re
import sys
# The manifest's XML as it lies in the resource section (windres shows it as quoted lines). Other
# XML lies in the executable too (the workbook's parts), so the one that holds the assembly is taken.
data = open(sys.argv[1], "rb").read()
found = re.search(rb"<\?xml[^\x00]{0,200}?<assembly[^\x00]*?</assembly>", data)
print(found.group(0).decode() if found else "")
PYTHON
)
for expected in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' '>PerMonitorV2</dpiAwareness>'; do
  grep -qF "$expected" <<<"$manifest" || fail "the window's manifest lacks $expected"
done
grep -q '^1 24' <<<"$resources" || fail "the manifest is not resource 1 of type RT_MANIFEST"
pass "resources: version $version, icon, manifest"

# With --automation it prints the sentence instead of showing a message box.
runtime_sentence="The Microsoft Edge WebView2 Runtime, which shows the scanner's window, is not installed"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
timeout "$window_limit" "$wine" "$window_exe" --automation >"$out/stdout" 2>"$out/stderr" || status=$?
if ((status == 124)); then
  fail "korvo37-ip-scanner.exe did not end within ${window_limit} s without a WebView2 Runtime"
elif ((status == 0)); then
  fail "korvo37-ip-scanner.exe ended with success without a WebView2 Runtime"
elif ! grep -qF "error while running the Korvo 37 IP Scanner: $runtime_sentence" "$out/stderr"; then
  fail "korvo37-ip-scanner.exe did not tell of the missing runtime: $(cat "$out/stderr")"
else
  pass "without a WebView2 Runtime: the sentence and status $status"
fi
windows_done
