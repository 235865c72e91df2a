#!/usr/bin/env bash
# korvo37-scan.exe under wine sweeps an on-link /24 where two units answer and every other address
# is silent (tests/support/link_site.sh): it finds both units and counts every address. Wine has no
# neighbour resolution to ask (its SendARP answers "not supported"), so this shows the resolver's
# fall-back to probing every address over TCP, end to end. Wine is started inside the scanner's
# namespace, so every socket of the scanner is made there.
#   tests/windows/sweep_link.sh WINDOWS_BUILD_DIR
# Run as root (network namespaces). korvo37-scan.exe runs in the build's wine prefix.
set -euo pipefail
source "$(dirname "$0")/../../scripts/windows/common.sh"
source tests/support/link_site.sh
scanner_exe=$build/korvo37-scan.exe
[[ -f $scanner_exe ]] || { echo "no $scanner_exe" >&2; exit 1; }
limit=180  # seconds for the scan: about 13 s under wine on an idle machine

# The prefix is made (when new) outside the scan's time limit.
link_site_open "k37wl-$$" wine
work=$link_work

range=10.80.0.0/24
ip netns exec "$link_scanner" timeout "$limit" "$wine" "$scanner_exe" scan "$range" --json 2>/dev/null |
  tr -d '\r' >"$work/scan.json" || true
for unit in 10.80.0.10 10.80.0.200; do
  if grep -q "\"ips\":\[\"$unit\"\]" "$work/scan.json"; then
    pass "the unit at $unit is found"
  else
    fail "the unit at $unit is not found"
  fi
done
if grep -q '"type":"summary","found":2,.*"scanned":254,"total":254,.*"cancelled":false' "$work/scan.json"; then
  pass "every address of $range is counted, and only the two units found"
else
  fail "the scan of $range did not end as expected:"
  tail -n 3 "$work/scan.json" | sed 's/^/    /' >&2
fi
windows_done
