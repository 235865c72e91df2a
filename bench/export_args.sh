#!/usr/bin/env bash
# The largest export a scan can ask for, through korvo37-scan's standard input: export_csv with
# 65536 devices (about 14 MB of JSON, every field filled) read with "call ... export_csv -". Prints
# the wall time and the peak memory of each run (from /usr/bin/time -v) and the best of them.
#   bench/export_args.sh BUILD_DIR [RUNS]      (a Release build: cmake --preset release)
set -euo pipefail
build=$(cd "${1:?usage: export_args.sh BUILD_DIR [RUNS]}" && pwd)
scanner=$build/korvo37-scan
[ -x "$scanner" ] || { echo "no $scanner" >&2; exit 1; }
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/args.json" <<'PY'
import json, sys
devices = []
for i in range(65536):
    mac = "02:4B:37:00:%02X:%02X" % (i >> 8, i & 255)
    devices.append({"key": mac, "mac": mac, "ips": ["10.%d.%d.%d" % (i >> 16, (i >> 8) & 255, i & 255)],
                    "interface": "eth0", "product": "ORB", "firmware": "1.4.2", "status": "OK",
                    "starting": False, "byDiscovery": True, "bySweep": True})
with open(sys.argv[1], "w") as out:
    json.dump({"devices": devices, "fileName": "Korvo 37 units.csv"}, out, separators=(",", ":"))
PY
echo "arguments: $(stat -c %s "$work/args.json") bytes; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
  /usr/bin/time -v -o "$work/time" "$scanner" call --save-dir "$work" export_csv - <"$work/args.json" >"$work/out"
  grep -q '^{"ok":' "$work/out" || { echo "run $run failed: $(cat "$work/out")" >&2; exit 1; }
  awk -v run="$run" '
    /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); wall = (n == 3 ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2]) }
    /Maximum resident set size/ { peak = $NF / 1024 }
    END { printf "run %d: wall %.2f s  peak %.1f MiB\n", run, wall, peak }' "$work/time"
done | tee "$work/runs"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk '{ w = $4; p = $7; if (NR == 1 || w < bw) bw = w; if (NR == 1 || p < bp) bp = p }
     END { printf "best of %d: wall %.2f s, peak %.1f MiB\n", NR, bw, bp }' "$work/runs"
