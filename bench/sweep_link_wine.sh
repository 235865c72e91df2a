#!/usr/bin/env bash
# korvo37-scan.exe under wine on the /16 link of tests/support/link_site.sh (seven units, every
# other address silent), beside another korvo37-scan.exe when one is given, such as a build from
# before the sweep asked the system's neighbour resolution (which probes every address over TCP).
# Both scan the same /24 and /20, alternating, each run after a flush of the scanner's neighbour
# table; the summary gives the best of RUNS for each. The time is the whole command, which also
# waits for the 4 s discovery window and the identifications, and wine's start (about 1 s).
# Run as root. $RANGES names other ranges than the /24 and the /20.
#   bench/sweep_link_wine.sh WINDOWS_BUILD_DIR [RUNS] [OTHER_KORVO37_SCAN_EXE]
set -euo pipefail
runs=${2:-2}
other=${3:+$(realpath "$3")}
source "$(dirname "$0")/../scripts/windows/common.sh"  # $build, and wine in its prefix
source tests/support/link_site.sh
scanners=("$build/korvo37-scan.exe")
[[ -z $other ]] || scanners+=("$other")
for scanner in "${scanners[@]}"; do [[ -f $scanner ]] || { echo "no $scanner" >&2; exit 1; }; done

link_site_open "k37wbench-$$" wine
work=$link_work

now() { date +%s.%N; }

# Prints: seconds, units found.
run_scan() {
  ip -n "$link_scanner" neigh flush all
  local start end log=$work/scan.log
  start=$(now)
  ip netns exec "$link_scanner" timeout 900 "$wine" "$1" scan "$2" --json >"$log" 2>/dev/null || true
  end=$(now)
  awk -v start="$start" -v end="$end" '
    match($0, /"found":[0-9]+/) { found = substr($0, RSTART + 8, RLENGTH - 8) }
    END { printf "%.2f %d\n", end - start, found }' "$log"
}

# The prefix's server is started once, persistent, and each scanner is started once untimed, so
# that no run pays for loading wine and its DLLs (the first run was 1.8 s slower without).
ip netns exec "$link_scanner" "$wineserver" -p
for scanner in "${scanners[@]}"; do
  ip netns exec "$link_scanner" timeout 120 "$wine" "$scanner" --version >/dev/null 2>&1 || true
done
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
results=$work/results
for run in $(seq "$runs"); do
  for range in ${RANGES:-10.80.0.0/24 10.80.0.0/20}; do
    expected=$(units_in "${range%/*}" "${range#*/}")
    for index in "${!scanners[@]}"; do
      read -r seconds found < <(run_scan "${scanners[$index]}" "$range")
      echo "run $run $range scanner$index: $seconds s, $found of $expected units" | tee -a "$results"
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "--- best of $runs (scanner0: $build/korvo37-scan.exe${other:+, scanner1: $other})"
awk '{ key = $3 " " $4; s = $5; if (!(key in best) || s < best[key]) best[key] = s }
  END { for (key in best) printf "%-22s %7.2f s\n", key, best[key] }' "$results" | sort
echo "every run found:"; grep -o "[0-9]* of [0-9]* units" "$results" | sort | uniq -c
