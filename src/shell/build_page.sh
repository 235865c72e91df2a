#!/bin/sh
# Builds the page in ui/ into the given folder: build_page.sh UI_DIR OUT_DIR.
# node_modules is installed first when missing or older than the lock file; several build folders
# may run this at once, so the install is serialised.
set -eu
ui=$1
out=$2
cd "$ui"
lock="${TMPDIR:-/tmp}/korvo37-ui-npm.lock"
(
  flock 9
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
) 9>"$lock"
npm run build --silent -- --outDir "$out" --emptyOutDir
