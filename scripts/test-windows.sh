#!/usr/bin/env bash
# The Windows build alone, tested under wine: the stages of scripts/test.sh that concern it
# (scripts/lib/windows-steps.sh), each with its log in build/logs-windows and a summary line.
# Run as root (network namespaces); it installs what it needs first. The Linux scanner that
# korvo37-scan.exe is held against is $KORVO_LINUX_SCANNER, else build/package/korvo37-scan or
# build/debug/korvo37-scan, else it is built with the core preset; $KORVO_WINDOWS_BUILD names
# another build folder than build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/lib/steps.sh
source scripts/lib/windows-steps.sh

steps_begin "$root/build/logs-windows"
step "install dependencies" bash scripts/install-deps.sh
((steps_status == 0)) || steps_finish
# After the installation, which brings ccache to a new machine.
source scripts/lib/compiler-cache.sh

linux_scanner=${KORVO_LINUX_SCANNER:-}
for built in "$root/build/package/korvo37-scan" "$root/build/debug/korvo37-scan"; do
  [[ -n $linux_scanner || ! -x $built ]] || linux_scanner=$built
done
if [[ -z $linux_scanner ]]; then
  linux_scanner=$root/build/core/korvo37-scan
  step "build korvo37-scan (core)" bash -c "cmake --preset core >/dev/null && cmake --build build/core --target korvo37-scan -j$(nproc)"
fi

windows_steps "${KORVO_WINDOWS_BUILD:-$root/build/windows}" "$linux_scanner"
steps_finish
