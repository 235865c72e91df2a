#!/usr/bin/env bash
# korvo37-scan.exe held against the Linux korvo37-scan inside a network namespace of its own, the
# Windows one under wine: the same answers to plan_range and list_adapters, the same sweep of a
# loopback range that finds a fake unit (busybox httpd on port 80), the same SSDP discovery of it,
# the same CSV file saved under a name that is not ASCII, and a workbook that reads back the same.
#   tests/windows/parity.sh WINDOWS_BUILD_DIR LINUX_SCANNER
# Run as root (network namespaces). korvo37-scan.exe runs in the build's wine prefix.
set -euo pipefail
build=$(realpath "${1:?usage: parity.sh WINDOWS_BUILD_DIR LINUX_SCANNER}")
linux_scanner=$(realpath "${2:?usage: parity.sh WINDOWS_BUILD_DIR LINUX_SCANNER}")
scanner_exe=$build/korvo37-scan.exe
for program in "$scanner_exe" "$linux_scanner"; do
  [[ -f $program ]] || { echo "no $program" >&2; exit 1; }
done

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# Quiet, and without offering to download Mono and Gecko into a new prefix: nothing here needs them.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
limit=60  # seconds for any one run of a scanner

failures=0
fail() {
  echo "FAIL  $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok    $*"; }

# The prefix is made (when new) outside the scanners' time limit; then its server goes, so that the
# next one starts inside the namespace below and every socket of the Windows scanner is made there.
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || fail "wine could not make its prefix in $WINEPREFIX"
"$wineserver" -k 2>/dev/null || true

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

# The same unit as a workbook, to a file named in UTF-8, with the scan's record: read back by a
# second reader (python3-openpyxl), every cell, type, format and fill the same. The bytes differ
# (the file records when it was made); the times are read in one zone for both.
record='{"started":1797410525000,"ended":1797410600000,"adapter":{"name":"Ethernet","ip":"10.77.0.5","prefix":24},
"range":{"first":"127.77.0.1","last":"127.77.0.20","count":20}}'
workbook_args="{\"devices\":${devices//$'\n'/},\"fileName\":\"units.csv\",\"scan\":${record//$'\n'/}}"
workbook="$work/Büro – units.xlsx"
reader=$(dirname "$0")/../support/read_workbook.py
if TZ=UTC linux call --save-as "$workbook" export_csv "$workbook_args" >/dev/null; then
  /usr/bin/python3 "$reader" "$workbook" >"$work/linux-workbook.json" || true
  rm -f "$workbook"
fi
TZ=UTC windows call --save-as "$workbook" export_csv "$workbook_args" >"$work/windows-answer" || true
if [[ -f $workbook ]] && /usr/bin/python3 "$reader" "$workbook" >"$work/windows-workbook.json" &&
  [[ -s $work/linux-workbook.json ]] && cmp -s "$work/linux-workbook.json" "$work/windows-workbook.json"; then
  pass "export_csv to \"$(basename "$workbook")\" reads back as the Linux workbook"
else
  fail "export_csv to \"$(basename "$workbook")\": $(cat "$work/windows-answer")"
fi

if ((failures)); then
  echo "korvo37-scan.exe against korvo37-scan: $failures failure(s)" >&2
  exit 1
fi
