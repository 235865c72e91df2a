#!/usr/bin/env bash
# Installs every dependency, builds the release and opens the scanner window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)"
if [ -x build/release/korvo37-ip-scanner ]; then
  exec build/release/korvo37-ip-scanner "$@"
fi
exec build/release/korvo37-scan scan "$@"
