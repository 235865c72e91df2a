#!/usr/bin/env bash
# Soak: one whole scan with its 30-minute listening phase, `korvo37-scan scan --listen --json`, in a
# network namespace against bench_soak_site, whose units keep appearing, disappearing and restarting
# (one step every STEP seconds, default 20). Every 10 s it samples the scanner process's resident
# memory, open descriptors and threads; at the end it prints how they moved after the first minute
# (flat memory, no descriptor growth is the expectation) and the scan's last line. Run as root.
#   bench/soak.sh BUILD_DIR [STEP]      (a build with KORVO_BUILD_BENCH=ON, e.g. cmake --preset release)
set -euo pipefail
build=$(cd "${1:?usage: soak.sh BUILD_DIR [STEP]}" && pwd)
step=${2:-20}
for program in korvo37-scan bench_soak_site; do
  [ -x "$build/$program" ] || { echo "no $build/$program (configure with -DKORVO_BUILD_BENCH=ON)" >&2; exit 1; }
done
sample_every=10
listen_limit=$((40 * 60))  # the sweep, the 30 minutes of listening and ample slack

work=$(mktemp -d)
site_pid=
scanner_pid=
cleanup() {
  [ -n "$scanner_pid" ] && kill "$scanner_pid" 2>/dev/null || true
  if [ -n "$site_pid" ]; then
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
  fi
  exec 3>&- || true
  rm -rf "$work"
}
trap cleanup EXIT

# The site runs until its standard input (this script's fifo) closes.
mkfifo "$work/site-in"
"$build/bench_soak_site" --step "$step" <"$work/site-in" >"$work/site-out" 2>"$work/site-log" &
site_pid=$!
exec 3>"$work/site-in"
for _ in $(seq 100); do
  grep -q '^site ' "$work/site-out" 2>/dev/null && break
  kill -0 "$site_pid" 2>/dev/null || { cat "$work/site-log" >&2; exit 1; }
  sleep 0.2
done
read -r _ namespace <"$work/site-out"

ip netns exec "$namespace" "$build/korvo37-scan" scan 10.88.0.10 10.88.0.49 --listen --json \
  >"$work/events" 2>"$work/scan-err" &
scanner_pid=$!
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%8s %10s %10s %6s %8s %8s\n' seconds rss_kib hwm_kib fds threads devices
started=$SECONDS
: >"$work/samples"
while kill -0 "$scanner_pid" 2>/dev/null && ((SECONDS - started < listen_limit)); do
  status=/proc/$scanner_pid/status
  rss=$(awk '/^VmRSS/ {print $2}' "$status" 2>/dev/null || true)
  hwm=$(awk '/^VmHWM/ {print $2}' "$status" 2>/dev/null || true)
  threads=$(awk '/^Threads/ {print $2}' "$status" 2>/dev/null || true)
  fds=$(find "/proc/$scanner_pid/fd" -mindepth 1 2>/dev/null | wc -l)
  devices=$(grep -c '"type":"device"' "$work/events" || true)
  [ -n "$rss" ] || break
  printf '%8d %10d %10d %6d %8d %8d\n' $((SECONDS - started)) "$rss" "$hwm" "$fds" "$threads" "$devices" |
    tee -a "$work/samples"
  sleep "$sample_every"
done
if kill -0 "$scanner_pid" 2>/dev/null; then
  echo "the scanner was still running after ${listen_limit} s" >&2
  exit 1
fi
wait "$scanner_pid" && code=0 || code=$?
scanner_pid=
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "scanner exit status $code after $((SECONDS - started)) s; site: $(grep -c '^step' "$work/site-log") churn steps"
echo "last event: $(tail -n 1 "$work/events")"
grep -v '^$' "$work/scan-err" | tail -n 3 || true

echo "--- after the first minute (memory in KiB)"
awk '$1 >= 60 {
    n++; if (n == 1) { rss0 = $2; fd0 = $4 }
    if (n == 1 || $2 < rss_min) rss_min = $2; if ($2 > rss_max) rss_max = $2
    if (n == 1 || $4 < fd_min) fd_min = $4; if ($4 > fd_max) fd_max = $4
    rss_last = $2; fd_last = $4; hwm = $3; thr = $5 }
  END {
    if (!n) { print "too few samples"; exit 1 }
    printf "samples %d; rss first %d, min %d, max %d, last %d (%+d); peak %d\n", n, rss0, rss_min, rss_max, rss_last, rss_last - rss0, hwm
    printf "descriptors first %d, min %d, max %d, last %d; threads %d\n", fd0, fd_min, fd_max, fd_last, thr
  }' "$work/samples"
exit "$code"
