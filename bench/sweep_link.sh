#!/usr/bin/env bash
# korvo37-scan beside nmap on one /16 link where a few units answer and every other address is
# silent (nothing answers ARP): two network namespaces joined by a veth pair, the scanner at
# 10.80.0.1/16, the units in the other namespace, each with its own MAC answer. Both scan the same
# /24 and /20, alternating, each run after a flush of the scanner's neighbour table; the summary
# gives the best of RUNS for each, and the ratios. Targets: the /24 at most 2 times nmap's time,
# the /20 at most 1.75 times, every unit found. korvo37-scan's time is the whole command, which also
# waits for the 4 s discovery window and the identifications. The /16 is estimated from the /20
# (the sweep's time grows with the number of addresses); --full sweeps it too (about 9 minutes).
# Run as root.
#   bench/sweep_link.sh BUILD_DIR [RUNS] [--full]     (a Release build: cmake --preset release)
set -euo pipefail
build=$(cd "${1:?usage: sweep_link.sh BUILD_DIR [RUNS] [--full]}" && pwd)
runs=${2:-3}
full=${3:-}
scanner_binary=$(find "$build" -name korvo37-scan -type f -perm -u+x | head -n1)
[ -n "$scanner_binary" ] || { echo "no korvo37-scan in $build" >&2; exit 1; }
command -v nmap >/dev/null || { echo "nmap is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

scanner=k37bench-scan-$$
units=k37bench-units-$$
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  ip netns delete "$scanner" 2>/dev/null || true
  ip netns delete "$units" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

unit_addresses=(10.80.0.10 10.80.0.200 10.80.5.77 10.80.12.3 10.80.15.250 10.80.77.7 10.80.200.9)
ip netns add "$scanner"
ip netns add "$units"
ip -n "$scanner" link add scan0 type veth peer name unit0 netns "$units"
ip -n "$scanner" addr add 10.80.0.1/16 dev scan0
for address in "${unit_addresses[@]}"; do ip -n "$units" addr add "$address/16" dev unit0; done
for ns in "$scanner" "$units"; do ip -n "$ns" link set lo up; done
ip -n "$scanner" link set scan0 up
ip -n "$units" link set unit0 up

# Every unit answers /api/mac with a MAC made of its own address, and 404 to everything else.
cat >"$work/units.py" <<'EOF'
import http.server, socketserver
class Unit(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        octets = [int(part) for part in self.connection.getsockname()[0].split(".")]
        body = ("02:00:%02X:%02X:%02X:%02X" % tuple(octets)).encode() if self.path == "/api/mac" else b""
        self.send_response(200 if body else 404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
Server(("0.0.0.0", 80), Unit).serve_forever()
EOF
ip netns exec "$units" python3 "$work/units.py" &
server_pid=$!
# Python starts slowly on a loaded machine: wait (bounded) until the units listen.
for _ in $(seq 300); do
  ip netns exec "$units" ss -Hltn 'sport = :80' | grep -q . && break
  sleep 0.1
done
ip netns exec "$units" ss -Hltn 'sport = :80' | grep -q . || { echo "the units never listened" >&2; exit 1; }

# Units inside a range given as first.second.third.fourth/prefix.
units_in() {
  local network=$1 prefix=$2 count=0 address
  for address in "${unit_addresses[@]}"; do
    IFS=. read -r a b c d <<<"$address"
    IFS=. read -r p q r s <<<"$network"
    local value=$(((a << 24) | (b << 16) | (c << 8) | d)) base=$(((p << 24) | (q << 16) | (r << 8) | s))
    local mask=$(((0xFFFFFFFF << (32 - prefix)) & 0xFFFFFFFF))
    (((value & mask) == (base & mask))) && count=$((count + 1))
  done
  echo "$count"
}

now() { date +%s.%N; }

# Prints: seconds, units found.
run_korvo() {
  ip -n "$scanner" neigh flush all
  local start end log=$work/korvo.log
  start=$(now)
  ip netns exec "$scanner" "$scanner_binary" scan "$1" --json >"$log" 2>/dev/null || true
  end=$(now)
  awk -v start="$start" -v end="$end" '
    match($0, /"found":[0-9]+/) { found = substr($0, RSTART + 8, RLENGTH - 8) }
    END { printf "%.2f %d\n", end - start, found }' "$log"
}

# Prints: seconds, hosts with port 80 open.
run_nmap() {
  ip -n "$scanner" neigh flush all
  local start end found
  start=$(now)
  found=$(ip netns exec "$scanner" nmap -n -p80 --open "$1" 2>/dev/null | grep -c "^Nmap scan report" || true)
  end=$(now)
  awk -v start="$start" -v end="$end" -v found="$found" 'BEGIN { printf "%.2f %d\n", end - start, found }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
ranges=(10.80.0.0/24 10.80.0.0/20)
[ "$full" = "--full" ] && ranges+=(10.80.0.0/16)
results=$work/results
for run in $(seq "$runs"); do
  for range in "${ranges[@]}"; do
    expected=$(units_in "${range%/*}" "${range#*/}")
    read -r seconds found < <(run_korvo "$range")
    echo "run $run $range korvo37-scan: $seconds s, $found of $expected units" | tee -a "$results"
    [ "$range" = 10.80.0.0/16 ] && continue
    read -r seconds hosts < <(run_nmap "$range")
    echo "run $run $range nmap: $seconds s, $hosts of $expected units" | tee -a "$results"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "--- best of $runs"
awk '
  / korvo37-scan: / { r = $3; s = $5; if (!(r in korvo) || s < korvo[r]) korvo[r] = s }
  / nmap: / { r = $3; n = $5; if (!(r in nmap) || n < nmap[r]) nmap[r] = n }
  END {
    split("10.80.0.0/24 10.80.0.0/20", keys, " "); target["10.80.0.0/24"] = 2; target["10.80.0.0/20"] = 1.75
    for (i = 1; i <= 2; i++) { r = keys[i]
      printf "%-14s korvo37-scan %7.2f s  nmap %7.2f s  ratio %.2f (target <= %g)\n",
        r, korvo[r], nmap[r], korvo[r] / nmap[r], target[r] }
    estimate = korvo["10.80.0.0/20"] * 65536 / 4096
    printf "/16 estimated from the /20: %.0f s (%.1f min)\n", estimate, estimate / 60
    if ("10.80.0.0/16" in korvo) printf "/16 measured: %.0f s\n", korvo["10.80.0.0/16"]
  }' "$results"
echo "every run found:"; grep -o "[0-9]* of [0-9]* units" "$results" | sort | uniq -c
