#!/usr/bin/env bash
# Builds the libFuzzer targets (asan preset: clang 16, AddressSanitizer + UBSan, shared with the
# sanitizer test stage) and runs each for a bounded time, starting from the seeds in
# fuzz/corpus/<name>, as many at a time as there are processors. Fails on any finding; the input
# that caused it is kept in build/asan/findings/.
#   scripts/fuzz.sh                  every target for FUZZ_SECONDS (default 30) each, as CI does
#   scripts/fuzz.sh --long SECONDS   every target for SECONDS each, new inputs kept in
#                                    build/asan/corpus/<name> for the next long run
#   scripts/fuzz.sh --grow SECONDS   as --long, then adds to the seeds in fuzz/corpus/<name> only
#                                    the inputs that reach code the seeds do not (libFuzzer's merge),
#                                    so the corpus in the tree stays small; commit what it adds
#   scripts/fuzz.sh ... NAME...      only the named targets (text, mac_answer, ip_range, ...)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/compiler-cache.sh

seconds=${FUZZ_SECONDS:-30}
keep=
grow=
if [ "${1:-}" = "--long" ] || [ "${1:-}" = "--grow" ]; then
  seconds=${2:?usage: fuzz.sh --long|--grow SECONDS [NAME...]}
  keep=1
  [ "$1" = "--grow" ] && grow=1
  shift 2
fi
names=("$@")
((${#names[@]})) || names=(text mac_answer ip_range ssdp_datagram device_csv http_reply dispatcher repeated_keys bridge_call earlier_workbook)

build=build/asan
[ -f "$build/build.ninja" ] || cmake --preset asan >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${names[@]/#/fuzz_}"

findings=$build/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1

# One target per processor at a time: libFuzzer runs on one thread, and each keeps its time.
fuzz_one() {
  local name=$1 corpus=$work/$1 dict=()
  [ -n "$keep" ] && corpus=$build/corpus/$name
  mkdir -p "$corpus"
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  echo "--- fuzz_$name for ${seconds}s"
  # New inputs go to the first corpus folder; the seeds stay as they are.
  if ! "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$findings/$name-" "$corpus" "fuzz/corpus/$name" 2>&1; then
    echo "fuzz_$name: finding kept in $findings/"
    return 1
  elif [ -n "$grow" ]; then
    "$build/fuzz_$name" -merge=1 "fuzz/corpus/$name" "$corpus" 2>&1 | grep -E '^MERGE-OUTER: [0-9]+ new files' || true
  fi
}

status=0
running=()
finish_first() {  # waits for the oldest run, prints its output and notes its outcome
  local name=${running[0]}
  wait "${pids[$name]}" || status=1
  cat "$work/$name.out"
  running=("${running[@]:1}")
}
declare -A pids
for name in "${names[@]}"; do
  ((${#running[@]} < $(nproc))) || finish_first
  fuzz_one "$name" >"$work/$name.out" &
  pids[$name]=$!
  running+=("$name")
done
while ((${#running[@]})); do finish_first; done
exit $status
