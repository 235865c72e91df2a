#!/usr/bin/env bash
# The sweep of 127.0.0.0/16 (65536 addresses) against the bare epoll loop, each case in a network
# namespace of its own (bench_sweep makes it; run as root). Targets for the refused sweep: wall
# time at most twice the bare loop's, at most about 25 us of CPU per address, peak memory at most
# 16 MiB.
#   bench/sweep.sh BUILD_DIR [RUNS]      (a Release build: cmake --preset release)
set -euo pipefail
build=$(cd "${1:?usage: sweep.sh BUILD_DIR [RUNS]}" && pwd)
bench=$build/bench_sweep
[ -x "$bench" ] || { echo "no $bench (configure with -DKORVO_BUILD_BENCH=ON)" >&2; exit 1; }
runs=${2:-3}

for run in $(seq "$runs"); do
  echo "--- run $run"
  for scenario in refused answering; do
    for kind in bare sweep; do
      timeout --kill-after=10 300 "$bench" "$kind" "$scenario"
    done
  done
done
