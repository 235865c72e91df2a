#!/usr/bin/env bash
# The Windows build, tested under wine. Cross-builds the core, korvo37-scan.exe, the window
# korvo37-ip-scanner.exe with its installer, and the core's and the shell's tests with mingw-w64
# (preset windows, in build/windows), checks that the executables need nothing beside Windows' own
# DLLs, runs the tests through ctest under wine, reads the window's resources back, starts it
# without a WebView2 Runtime (wine has none), installs and uninstalls it silently in the wine
# prefix, checks that a machine without dotnet still gets the rest of the build, and then holds
# korvo37-scan.exe against the Linux korvo37-scan inside a network namespace of its own: the same
# answers to plan_range and list_adapters, the same sweep of a loopback range that finds a fake
# unit (busybox httpd on port 80), the same SSDP discovery of it, and the same CSV file saved under
# a name that is not ASCII.
# Tests that build Linux network namespaces themselves are left out of the Windows build.
#
# Run as root (network namespaces); it installs what it needs first. The Linux scanner is
# $KORVO_LINUX_SCANNER, else build/debug/korvo37-scan, else it is built with the core preset;
# $KORVO_WINDOWS_BUILD names another build folder than build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The cross compiler, wine and makensis are needed only here, so they are installed here. The
# page's brotli decoder is built from Debian's brotli source package, which needs the source lists.
bash scripts/install-deps.sh
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  cat >/etc/apt/sources.list.d/debian-sources.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq
fi
windows_packages=(g++-mingw-w64-x86-64-posix wine64 googletest nsis)
for p in "${windows_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${windows_packages[@]}"
    break
  fi
done

build=${KORVO_WINDOWS_BUILD:-$root/build/windows}
scanner_exe=$build/korvo37-scan.exe
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# Quiet, and without offering to download Mono and Gecko into a new prefix: nothing here needs them.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
jobs=${KORVO_JOBS:-2}
limit=60  # seconds for any one run of a scanner
window_limit=30  # seconds for the window to give up without a WebView2 Runtime
install_limit=120  # seconds for the installer or the uninstaller

failures=0
fail() {
  echo "FAIL  $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok    $*"; }

echo "--- build (preset windows)"
cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j"$jobs"

echo "--- Windows' own DLLs only"
# WebView2Loader.dll is not among them: the window loads it itself, so that its absence is told.
system_dlls=" advapi32.dll iphlpapi.dll kernel32.dll msvcrt.dll mswsock.dll ole32.dll shell32.dll user32.dll "
system_dlls+="version.dll ws2_32.dll shlwapi.dll "
window_exe=$build/korvo37-ip-scanner.exe
installer=$build/korvo37-ip-scanner-2.0.0-setup.exe
for exe in "$build"/*.exe; do
  [[ $exe == "$installer" ]] && continue  # the installer's own stub, made by makensis
  needed=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
  for dll in $needed; do
    [[ $system_dlls == *" $dll "* ]] || fail "$(basename "$exe") needs $dll"
  done
done
pass "imports of $(cd "$build" && echo *.exe)"
for made in "$window_exe" "$build/WebView2Loader.dll" "$installer"; do
  [[ -f $made ]] || fail "the build made no $(basename "$made")"
done

echo "--- tests under wine"
# The prefix is made once, before tests start side by side in it.
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || fail "wine could not make its prefix in $WINEPREFIX"
if timeout 900 ctest --test-dir "$build" -j"$jobs" --timeout 300 --output-on-failure; then
  pass "ctest"
else
  fail "ctest under wine"
fi

echo "--- the window korvo37-ip-scanner.exe"
# A GUI-subsystem program with its version, icon and manifest (common controls 6, per-monitor DPI).
headers=$(x86_64-w64-mingw32-objdump -p "$window_exe")
if grep -q '^Subsystem.*(Windows GUI)' <<<"$headers"; then
  pass "GUI subsystem"
else
  fail "korvo37-ip-scanner.exe is no GUI-subsystem program"
fi
resources=$(x86_64-w64-mingw32-windres -i "$window_exe" -O rc 2>&1 | tr -d '\r')
for expected in 'VALUE "CompanyName", "Korvo 37"' 'VALUE "FileDescription", "Korvo 37 IP Scanner"' \
  'VALUE "ProductName", "Korvo 37 IP Scanner"' 'VALUE "FileVersion", "2.0.0"' 'VALUE "ProductVersion", "2.0.0"' \
  'VALUE "OriginalFilename", "korvo37-ip-scanner.exe"' 'FILEVERSION 2, 0, 0, 0' '1 14 /* RT_GROUP_ICON */'; do
  grep -qF "$expected" <<<"$resources" || fail "the window's resources lack $expected"
done
manifest=$(python3 - "$window_exe" <<'EOF'
import re, sys
# The manifest's XML as it lies in the resource section (windres shows it as quoted lines).
data = open(sys.argv[1], "rb").read()
start = data.find(b"<?xml")
print(data[start:data.find(b"</assembly>", start) + 11].decode() if start >= 0 else "")
EOF
)
for expected in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' '>PerMonitorV2</dpiAwareness>'; do
  grep -qF "$expected" <<<"$manifest" || fail "the window's manifest lacks $expected"
done
grep -q '^1 24' <<<"$resources" || fail "the manifest is not resource 1 of type RT_MANIFEST"
pass "resources: version, icon, manifest"

# Wine has no WebView2 Runtime: the window must say so and end with a failure, not hang. With
# --automation it prints the sentence instead of showing a message box.
runtime_sentence="The Microsoft Edge WebView2 Runtime, which shows the scanner's window, is not installed"
status=0
timeout "$window_limit" "$wine" "$window_exe" --automation >"$build/window.out" 2>"$build/window.err" || status=$?
if ((status == 124)); then
  fail "korvo37-ip-scanner.exe did not end within ${window_limit} s without a WebView2 Runtime"
elif ((status == 0)); then
  fail "korvo37-ip-scanner.exe ended with success without a WebView2 Runtime"
elif ! grep -qF "error while running the Korvo 37 IP Scanner: $runtime_sentence" "$build/window.err"; then
  fail "korvo37-ip-scanner.exe did not tell of the missing runtime: $(cat "$build/window.err")"
else
  pass "without a WebView2 Runtime: the sentence and status $status"
fi

echo "--- the installer, silently, in the wine prefix"
windows_path() { "$wine" cmd /c echo "$1" 2>/dev/null | tr -d '\r'; }
local_appdata=$("$wine" winepath -u "$(windows_path '%LOCALAPPDATA%')" 2>/dev/null)
appdata=$("$wine" winepath -u "$(windows_path '%APPDATA%')" 2>/dev/null)
installed=$local_appdata/Programs/korvo37-ip-scanner
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Korvo 37 IP Scanner.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\korvo37-ip-scanner'
if [[ -z $local_appdata || -z $appdata ]]; then
  fail "wine named no %LOCALAPPDATA% or %APPDATA%"
elif ! timeout "$install_limit" "$wine" "$installer" /S; then
  fail "the silent install failed"
else
  timeout "$install_limit" "$wineserver" -w || true
  for file in korvo37-ip-scanner.exe korvo37-scan.exe WebView2Loader.dll uninstall.exe; do
    [[ -f $installed/$file ]] || fail "the installer put no $file into $installed"
  done
  [[ -f $shortcut ]] || fail "the installer made no Start-menu shortcut"
  entry=$(timeout "$limit" "$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r') || true
  grep -q 'DisplayName.*Korvo 37 IP Scanner' <<<"$entry" || fail "no Uninstall entry: $entry"
  grep -q 'QuietUninstallString.*uninstall.exe" /S' <<<"$entry" || fail "the Uninstall entry has no silent uninstall"
  version=$(timeout "$limit" "$wine" "$installed/korvo37-scan.exe" --version 2>&1 | tr -d '\r') || true
  grep -q '2\.0\.0' <<<"$version" || fail "the installed korvo37-scan.exe answered: $version"
  pass "installed: files, shortcut, Uninstall entry, korvo37-scan.exe runs"

  # The uninstaller copies itself away and runs from there; wait for the whole prefix to be idle.
  timeout "$install_limit" "$wine" "$installed/uninstall.exe" /S || fail "the silent uninstall failed"
  timeout "$install_limit" "$wineserver" -w || true
  [[ ! -e $installed ]] || fail "the uninstaller left $(ls -A "$installed" | tr '\n' ' ')in $installed"
  [[ ! -e $shortcut ]] || fail "the uninstaller left the Start-menu shortcut"
  if timeout "$limit" "$wine" reg query "$uninstall_key" >/dev/null 2>&1; then
    fail "the uninstaller left the Uninstall entry"
  fi
  pass "uninstalled: nothing left"
fi

echo "--- a machine without dotnet"
# The same preset with dotnet off PATH: every folder of PATH that holds it is replaced by a folder
# of links to the rest. The window must be left out with the reason, the rest configured as before;
# the rest's code is the same as above, so only the configured build is checked here.
no_dotnet=$build-no-dotnet
links=$(mktemp -d)
filtered_path=
n=0
IFS=: read -ra path_folders <<<"$PATH"
for folder in "${path_folders[@]}"; do
  if [[ -e $folder/dotnet ]]; then
    mkdir -p "$links/$((++n))"
    for program in "$folder"/*; do
      [[ $(basename "$program") == dotnet ]] || ln -s "$program" "$links/$n/"
    done
    folder=$links/$n
  fi
  filtered_path+=${filtered_path:+:}$folder
done
brotli_tree=$(dirname "$(dirname "$(find "$build/brotli-source" -maxdepth 3 -path '*/c/dec' -print -quit)")")
if PATH=$filtered_path command -v dotnet >/dev/null; then
  fail "dotnet is still on the filtered PATH"
elif ! PATH=$filtered_path cmake --preset windows -B "$no_dotnet" -DKORVO_BROTLI_SOURCE="$brotli_tree" \
  >"$no_dotnet.log" 2>&1; then
  fail "the windows preset does not configure without dotnet: $(tail -5 "$no_dotnet.log")"
else
  targets=$(ninja -C "$no_dotnet" -t targets all)
  if ! tr -s ' \n' ' ' <"$no_dotnet.log" | grep -q 'left out: `dotnet` is not on PATH'; then
    fail "the configure without dotnet does not say why the window is left out"
  elif grep -q '^korvo37-ip-scanner.exe:' <<<"$targets" || ! grep -q '^korvo37-scan.exe:' <<<"$targets" ||
    ! grep -q '^test_shell.exe:' <<<"$targets"; then
    fail "without dotnet the build should have korvo37-scan.exe and the shell's tests but no window"
  else
    pass "without dotnet: korvo37-scan.exe and the tests, the window left out with the reason"
  fi
fi
rm -rf "$links" "$no_dotnet" "$no_dotnet.log"

# The server goes with the tests; the next one starts inside the namespace below, so that every
# socket of the Windows scanner is made there.
"$wineserver" -k 2>/dev/null || true

echo "--- korvo37-scan.exe against korvo37-scan"
linux_scanner=${KORVO_LINUX_SCANNER:-$root/build/debug/korvo37-scan}
if [[ ! -x $linux_scanner ]]; then
  cmake --preset core >/dev/null
  cmake --build "$root/build/core" --target korvo37-scan -j"$jobs"
  linux_scanner=$root/build/core/korvo37-scan
fi

ns=k37w-$$
work=$(mktemp -d)
httpd=
ssdp_unit=
cleanup() {
  for server in $httpd $ssdp_unit; do
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  done
  "$wineserver" -k 2>/dev/null || true
  ip netns delete "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A small machine: scan0 with two addresses, the default route through the second one (never
# used: the default-route probe only connects a UDP socket, and lifts that address to the top of
# the list), a VPN-like tap-vpn0 and a switched-off down0.
nsip() { ip -n "$ns" "$@"; }
ip netns add "$ns"
nsip link set lo up
nsip link add scan0 type veth peer name peer0
nsip link add tap-vpn0 type veth peer name tap-peer
nsip link add down0 type veth peer name down-peer
for link in scan0 peer0 tap-vpn0 tap-peer; do nsip link set "$link" up; done
nsip addr add 10.77.0.1/24 dev scan0
nsip addr add 172.20.5.9/16 dev scan0
nsip addr add 169.254.3.3/16 dev scan0
nsip addr add 100.64.3.4/32 dev tap-vpn0
nsip addr add 192.168.9.9/24 dev down0
nsip route add default via 172.20.0.254

linux() { ip netns exec "$ns" timeout "$limit" "$linux_scanner" "$@"; }
windows() { ip netns exec "$ns" timeout "$limit" "$wine" "$scanner_exe" "$@" | tr -d '\r'; }

# same NAME FILTER ARGS...: both scanners print the same (after FILTER) and end with the same status.
same() {
  local name=$1 filter=$2
  shift 2
  local from_linux from_windows linux_status=0 windows_status=0
  from_linux=$(linux "$@" | $filter) || linux_status=$?
  from_windows=$(windows "$@" | $filter) || windows_status=$?
  if [[ $from_linux == "$from_windows" && $linux_status == "$windows_status" ]]; then
    pass "$name"
  else
    fail "$name"
    echo "  Linux (status $linux_status):" >&2
    sed 's/^/    /' <<<"$from_linux" >&2
    echo "  Windows (status $windows_status):" >&2
    sed 's/^/    /' <<<"$from_windows" >&2
  fi
}

same "--version" cat --version
for args in '{"start":"192.168.1.0/24","end":""}' '{"start":"10.0.0.1","end":"10.0.1.255"}' \
  '{"start":"192.168.1.10","end":"50"}' '{"start":"192.168.1.10","end":"5"}' '{"start":" ","end":""}' \
  '{"start":"10.0.0.0","end":"10.1.0.0"}' '{"start":"224.0.0.1","end":""}' '{"start":"0.1.2.3/24","end":""}' \
  '{"start":"B\u00fcro","end":""}' '{"start":"10.0.0.1"}'; do
  same "plan_range $args" cat call plan_range "$args"
done
same "list_adapters" cat call list_adapters
if windows call list_adapters | grep -q '^{"ok":\[{"name":"scan0","ip":"172.20.5.9"'; then
  pass "the default-route adapter comes first"
else
  fail "the default-route adapter does not come first: $(windows call list_adapters)"
fi
same "adapters table" cat adapters

# The fake unit on port 80 of a loopback address of the namespace; every other address of the
# range refuses at once.
site=$work/site
mkdir -p "$site/api"
printf '02-4b-37-00-00-37 (eth0)\n' >"$site/api/mac"
printf '{"NAME":"ORB","VERSION":"1.4.2"}' >"$site/api/identity"
printf '{"STATUS":"OK"}' >"$site/api/status"
ip netns exec "$ns" busybox httpd -f -p 127.77.0.9:80 -h "$site" &
httpd=$!
for _ in $(seq 100); do
  ip netns exec "$ns" bash -c 'exec 3<>/dev/tcp/127.77.0.9/80' 2>/dev/null && break
  sleep 0.1
done

# Devices and the summary of a scan, without its duration and the progress events, whose number
# depends on the machine's speed.
scan_outcome() {
  python3 -c '
import json, sys
for line in sys.stdin:
    message = json.loads(line)
    if message.get("event", {}).get("type") == "progress":
        continue
    if isinstance(message.get("ok"), dict):
        message["ok"].pop("elapsedMs", None)
    print(json.dumps(message))
'
}

# compare_scans WHAT ARGUMENTS PATTERN CLAIM: start_scan with ARGUMENTS in both scanners; the Windows
# scanner's answer must hold PATTERN (what CLAIM says), and both must find and sum up the same.
compare_scans() {
  local what=$1 arguments=$2 pattern=$3 claim=$4
  linux call start_scan "$arguments" >"$work/linux-$what" || true
  windows call start_scan "$arguments" >"$work/windows-$what" || true
  if grep -q "$pattern" "$work/windows-$what"; then
    pass "$claim"
  else
    fail "not so: $claim:"
    sed 's/^/    /' "$work/windows-$what" >&2
  fi
  if [[ $(scan_outcome <"$work/linux-$what") == "$(scan_outcome <"$work/windows-$what")" ]]; then
    pass "$what finds the same devices and sums up the same"
  else
    fail "$what differs:"
    diff <(scan_outcome <"$work/linux-$what") <(scan_outcome <"$work/windows-$what") | sed 's/^/    /' >&2
  fi
}

scan='{"start":"127.77.0.1","end":"127.77.0.20","adapter":null,"listen":false}'
compare_scans start_scan "$scan" '"mac":"02:4B:37:00:00:37","ips":\["127.77.0.9"\]' \
  "korvo37-scan.exe finds the fake unit at 127.77.0.9"

# The same unit answering SSDP searches, and a scan without a range: discovery alone, through the
# multicast options and the waiting of the Windows sockets. Its answers come from the unit's own
# address by unicast, as units answer.
ip netns exec "$ns" python3 - 10.77.0.1 127.77.0.9 >"$work/ssdp-ready" <<'EOF' &
import socket, struct, sys
group, interface, unit = "239.255.255.250", sys.argv[1], sys.argv[2]
listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.bind((group, 1900))
membership = struct.pack("4s4s", socket.inet_aton(group), socket.inet_aton(interface))
listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
answerer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
answerer.bind((unit, 0))
answer = ("HTTP/1.1 200 OK\r\nST: urn:Korvo37:service:basicevent:1\r\n"
          "USN: uuid:4b4f5256-3337-4000-8000-024b37000037::urn:Korvo37:service:basicevent:1\r\n"
          "SERVER: Linux/4.14 UPnP/1.0 korvo37-orb/1.4.2\r\n\r\n").encode()
print("ready", flush=True)
while True:
    datagram, searcher = listener.recvfrom(2048)
    if datagram.startswith(b"M-SEARCH"):
        answerer.sendto(answer, searcher)
EOF
ssdp_unit=$!
for _ in $(seq 100); do
  [[ -s $work/ssdp-ready ]] && break
  sleep 0.1
done
discovery='{"start":"","end":"","adapter":null,"listen":false}'
compare_scans discovery "$discovery" '"mac":"02:4B:37:00:00:37".*"byDiscovery":true' \
  "korvo37-scan.exe discovers the unit by SSDP"
kill "$ssdp_unit" 2>/dev/null || true

# The export of that unit, to a file named in UTF-8: the same bytes and the same answer.
devices='[{"key":"02:4B:37:00:00:37","mac":"02:4B:37:00:00:37","ips":["127.77.0.9"],"interface":"eth0",
"product":"ORB","firmware":"1.4.2","status":"OK","starting":false,"byDiscovery":false,"bySweep":true}]'
export_args="{\"devices\":${devices//$'\n'/},\"fileName\":\"units.csv\"}"
csv="$work/Büro – units.csv"
if linux call --save-as "$csv" export_csv "$export_args" >"$work/linux-answer"; then
  mv "$csv" "$work/linux.csv"
fi
windows call --save-as "$csv" export_csv "$export_args" >"$work/windows-answer" || true
if [[ -f $csv ]] && cmp -s "$csv" "$work/linux.csv" && cmp -s "$work/linux-answer" "$work/windows-answer"; then
  pass "export_csv to \"$(basename "$csv")\""
else
  fail "export_csv to \"$(basename "$csv")\": $(cat "$work/windows-answer")"
fi

echo
if ((failures)); then
  echo "Windows build under wine: $failures failure(s)"
  exit 1
fi
echo "Windows build under wine: all passed"
