#!/usr/bin/env bash
# The Windows build: preset windows into BUILD_DIR, with the page of $KORVO_UI_DIST when set and
# in batches when $KORVO_UNITY_BUILD is ON (see CMakeLists.txt).
#   scripts/windows/build.sh BUILD_DIR
set -euo pipefail
build=$(realpath -m "${1:?usage: build.sh BUILD_DIR}")
cd "$(dirname "$0")/../.."
source scripts/lib/compiler-cache.sh

bash scripts/windows/install-deps.sh
cmake --preset windows -B "$build" ${KORVO_UI_DIST:+-DKORVO_UI_DIST="$KORVO_UI_DIST"} \
  ${KORVO_UNITY_BUILD:+-DKORVO_UNITY_BUILD=$KORVO_UNITY_BUILD} >/dev/null
cmake --build "$build" -j"$(nproc)"
