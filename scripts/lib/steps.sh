# shellcheck shell=bash
# Sourced by the scripts that run a list of stages. Each stage's whole output goes to a log of its
# own in $logs and to the terminal, and the run goes on whether it passed or not; steps_finish then
# prints a summary line per stage and, for each failed one, the lines of its log that say why.
#   steps_begin LOG_DIR     (emptied first)
#   step NAME COMMAND...
#   steps_beside FUNCTION ARGS...
#                           runs the stages FUNCTION runs (with step) in the background, beside the
#                           next ones: their output goes to a log of their own until steps_join
#   steps_join              waits for them, then prints their output and summary lines
#   steps_finish            exits 0 when every stage passed, else 1
# Set before sourcing: errexit, pipefail (the scripts' `set -euo pipefail`).

steps_begin() {
  logs=$1
  summary=()
  failed_logs=()
  steps_status=0
  log_prefix=
  beside_pid=
  rm -rf "$logs" && mkdir -p "$logs"
}

step() {  # step NAME COMMAND...: runs one stage, remembers how it went, goes on either way
  local name=$1 started=$SECONDS log=${1,,}
  log=$logs/$log_prefix$(printf '%02d' ${#summary[@]})-${log//[^a-z0-9]/-}.log
  shift
  echo "=== $name"
  if "$@" 2>&1 | tee "$log"; then
    summary+=("PASS  $name ($((SECONDS - started)) s)")
  else
    summary+=("FAIL  $name ($((SECONDS - started)) s)")
    failed_logs+=("$log")
    steps_status=1
  fi
}

# Stages that mostly wait (tests on timers, namespaces and child processes) run beside a build,
# which keeps both cores busy. One group at a time; its logs are numbered after the stage before it.
steps_beside() {
  local group=$logs/beside-$((${#summary[@]}))
  [[ -z $beside_pid ]] || steps_join
  (
    log_prefix=$(printf '%02d' ${#summary[@]}).
    summary=()
    failed_logs=()
    steps_status=0
    "$@" >"$group.out" 2>&1
    printf '%s\n' "${summary[@]}" >"$group.summary"
    printf '%s\n' "${failed_logs[@]}" >"$group.failed"
    exit "$steps_status"
  ) &
  beside_pid=$!
  beside_group=$group
}

steps_join() {
  [[ -n $beside_pid ]] || return 0
  local line
  wait "$beside_pid" || steps_status=1
  beside_pid=
  cat "$beside_group.out"
  while IFS= read -r line; do [[ -z $line ]] || summary+=("$line"); done <"$beside_group.summary"
  while IFS= read -r line; do [[ -z $line ]] || failed_logs+=("$line"); done <"$beside_group.failed"
  rm -f "$beside_group".*
}

# The lines of a failed stage's log that say what failed, so that they stand at the end of the
# run's output beside the summary.
why_failed() {
  grep -a -E "FAILED|Failed|failed|FAIL |not ok|Error|error:|Failure|Expected|Which is|Value of|runtime error|SUMMARY: |WARNING: ThreadSanitizer|timed out|Timeout" "$1" |
    grep -v -E "^\s*$|^\s+Start |   Passed |0 failed|tests failed out of|\(0\)" | tail -n 40
}

steps_finish() {
  local log
  steps_join
  echo
  echo "=== summary"
  printf '%s\n' "${summary[@]}"
  for log in "${failed_logs[@]}"; do
    echo
    echo "=== why $(basename "$log" .log) failed (whole log: ${log#"$PWD"/})"
    why_failed "$log" || true
  done
  exit $steps_status
}
