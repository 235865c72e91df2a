#!/usr/bin/env bash
# The sweep of 127.0.0.0/16 (65536 addresses) against the bare epoll loop, each case in a network
# namespace of its own (bench_sweep makes it; run as root). Targets for the refused sweep: wall
# time at most twice the bare loop's, at most about 25 us of CPU per address, peak memory at most
# 16 MiB. The runs of the four cases alternate, and the summary gives the best of each, which is
# the figure least disturbed by other load on a shared machine.
#   bench/sweep.sh BUILD_DIR [RUNS]      (a Release build: cmake --preset release)
set -euo pipefail
build=$(cd "${1:?usage: sweep.sh BUILD_DIR [RUNS]}" && pwd)
bench=$build/bench_sweep
[ -x "$bench" ] || { echo "no $bench (configure with -DKORVO_BUILD_BENCH=ON)" >&2; exit 1; }
runs=${2:-5}
results=$(mktemp)
trap 'rm -f "$results"' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
  for scenario in refused answering; do
    for kind in bare sweep; do
      timeout --kill-after=10 300 "$bench" "$kind" "$scenario" | tee -a "$results"
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "--- best of $runs (wall, CPU per address, peak memory)"
awk '
  { key = $1 " " $2; wall = $4; us = $9; peak = $12
    if (!(key in best_wall) || wall < best_wall[key]) best_wall[key] = wall
    if (!(key in best_us) || us < best_us[key]) best_us[key] = us
    if (!(key in worst_peak) || peak > worst_peak[key]) worst_peak[key] = peak }
  END {
    split("bare refused,sweep refused,bare answering,sweep answering", keys, ",")
    for (i = 1; i <= 4; i++) { k = keys[i]
      printf "%-16s wall %7.3f s  %7.2f us/address  peak %6.2f MiB\n", k, best_wall[k], best_us[k], worst_peak[k] }
    printf "refused sweep: wall %.2f x the bare loop (target <= 2), %.1f us/address (target <= 25)\n",
      best_wall["sweep refused"] / best_wall["bare refused"], best_us["sweep refused"]
  }' "$results"
