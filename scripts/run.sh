#!/usr/bin/env bash
# Installs every dependency, builds the window (or, in a build without it, korvo37-scan) and
# nothing else, and opens it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/lib/compiler-cache.sh
cmake --preset release >/dev/null
program=korvo37-ip-scanner
grep -q '^KORVO_BUILD_SHELL:BOOL=ON$' build/release/CMakeCache.txt || program=korvo37-scan
cmake --build build/release -j"$(nproc)" --target "$program"
if [ "$program" = korvo37-scan ]; then
  exec build/release/korvo37-scan scan "$@"
fi
exec build/release/korvo37-ip-scanner "$@"
