#!/usr/bin/env bash
# What the Windows build needs beside scripts/install-deps.sh: the cross compiler, wine, makensis,
# GoogleTest's sources, zlib for mingw-w64, osslsigncode for the test of the installer's signing,
# and the source package lists, from which the build fetches brotli's sources for the page's
# decoder and libxlsxwriter's for the workbook (Debian has no mingw-w64 build of either).
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(g++-mingw-w64-x86-64-posix wine64 googletest nsis libz-mingw-w64-dev osslsigncode)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
lists=$(python3 scripts/windows/source-lists.py)
if [[ $lists == added ]] || ((${#missing[@]})); then
  apt-get update -qq
fi
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
