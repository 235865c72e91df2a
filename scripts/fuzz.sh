#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (fuzz preset) and runs each for a bounded time, starting
# from the seeds in fuzz/corpus/<target>. Fails on any finding; the input that caused it is kept in
# build/fuzz/findings/. FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
targets=(fuzz_http_reply)

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j"$(nproc)"

findings=build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for target in "${targets[@]}"; do
  name=${target#fuzz_}
  mkdir -p "$work/$name"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  echo "--- $target for ${seconds}s"
  # New inputs go to the first corpus folder (temporary); the seeds stay as they are.
  build/fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$findings/$target-" "$work/$name" "fuzz/corpus/$name"
done
