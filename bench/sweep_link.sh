#!/usr/bin/env bash
# korvo37-scan beside nmap on one /16 link where a few units answer and every other address is
# silent (nothing answers ARP): two network namespaces joined by a veth pair, the scanner at
# 10.80.0.1/16, the units in the other namespace, each with its own MAC answer. Both scan the same
# /24 and /20, alternating, each run after a flush of the scanner's neighbour table; the summary
# gives the best of RUNS for each, and the ratios. Targets: the /24 at most 2 times nmap's time,
# the /20 at most 1.75 times, every unit found. korvo37-scan's time is the whole command, which also
# waits for the 4 s discovery window and the identifications; the same with --no-discovery, which
# searches nothing and so waits for the sweep alone, is timed too (target 1.75 times nmap's time
# for both ranges); when the build has bench_sweep, the
# sweep alone (bench_sweep sweep FIRST LAST, until sweep_range returns) is timed beside them, with
# the target of 1.75 times nmap's time for the /24 too. The /16 is estimated from the /20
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

source "$(dirname "$0")/../tests/support/link_site.sh"
link_site_open "k37bench-$$"
work=$link_work
scanner=$link_scanner

now() { date +%s.%N; }

# Prints: seconds, units found. Options after the range go to the scan.
run_korvo() {
  ip -n "$scanner" neigh flush all
  local start end log=$work/korvo.log
  start=$(now)
  ip netns exec "$scanner" "$scanner_binary" scan "$@" --json >"$log" 2>/dev/null || true
  end=$(now)
  awk -v start="$start" -v end="$end" '
    match($0, /"found":[0-9]+/) { found = substr($0, RSTART + 8, RLENGTH - 8) }
    END { printf "%.2f %d\n", end - start, found }' "$log"
}

# Prints: seconds of the sweep alone, units found (bench_sweep's own clock, without its start-up).
run_sweep_alone() {
  ip -n "$scanner" neigh flush all
  local first=${1%/*} last
  last=$(python3 -c "import ipaddress,sys; print(ipaddress.ip_network(sys.argv[1]).broadcast_address)" "$1")
  ip netns exec "$scanner" "$build/bench_sweep" sweep "$first" "$last" |
    awk '{ for (i = 1; i <= NF; i++) { if ($i == "wall") wall = $(i + 1); if ($i == "found") found = $(i + 1) } }
         END { sub(",", "", found); printf "%.2f %d\n", wall, found }'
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
    read -r seconds found < <(run_korvo "$range" --no-discovery)
    echo "run $run $range korvo37-scan --no-discovery: $seconds s, $found of $expected units" | tee -a "$results"
    if [ -x "$build/bench_sweep" ]; then
      read -r seconds found < <(run_sweep_alone "$range")
      echo "run $run $range sweep alone: $seconds s, $found of $expected units" | tee -a "$results"
    fi
    [ "$range" = 10.80.0.0/16 ] && continue
    read -r seconds hosts < <(run_nmap "$range")
    echo "run $run $range nmap: $seconds s, $hosts of $expected units" | tee -a "$results"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "--- best of $runs"
awk '
  / korvo37-scan: / { r = $3; s = $5; if (!(r in korvo) || s < korvo[r]) korvo[r] = s }
  / korvo37-scan --no-discovery: / { r = $3; s = $6; if (!(r in quiet) || s < quiet[r]) quiet[r] = s }
  / sweep alone: / { r = $3; s = $6; if (!(r in alone) || s < alone[r]) alone[r] = s }
  / nmap: / { r = $3; n = $5; if (!(r in nmap) || n < nmap[r]) nmap[r] = n }
  END {
    split("10.80.0.0/24 10.80.0.0/20", keys, " "); target["10.80.0.0/24"] = 2; target["10.80.0.0/20"] = 1.75
    for (i = 1; i <= 2; i++) { r = keys[i]
      printf "%-14s korvo37-scan %7.2f s  nmap %7.2f s  ratio %.2f (target <= %g)\n",
        r, korvo[r], nmap[r], korvo[r] / nmap[r], target[r]
      printf "%-14s korvo37-scan --no-discovery %7.2f s  ratio %.2f (target <= 1.75)\n", r, quiet[r], quiet[r] / nmap[r]
      if (r in alone) printf "%-14s the sweep alone %7.2f s  ratio %.2f (target <= 1.75)\n", r, alone[r], alone[r] / nmap[r] }
    estimate = korvo["10.80.0.0/20"] * 65536 / 4096
    printf "/16 estimated from the /20: %.0f s (%.1f min)\n", estimate, estimate / 60
    if ("10.80.0.0/16" in korvo) printf "/16 measured: %.0f s\n", korvo["10.80.0.0/16"]
  }' "$results"
echo "every run found:"; grep -o "[0-9]* of [0-9]* units" "$results" | sort | uniq -c
