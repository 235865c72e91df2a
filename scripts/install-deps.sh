#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages and the npm registry.
# Run as root on Debian 12. Safe to run again: what is there already is not installed again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-16 libclang-rt-16-dev clang-format clang-tidy
  # links the sanitizer build and the fuzz targets
  lld-16
  # a compiler cache kept on the machine between builds; every build works without it
  ccache
  # core libraries
  libasio-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libbrotli-dev brotli
  # the export's workbook, and zlib to read one back for a comparison
  libxlsxwriter-dev zlib1g-dev
  # the workbook given to compare with: its XML read by expat
  libexpat1-dev
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth xclip xdg-utils
  # tests: network namespaces, real web servers, browser
  iproute2 busybox procps python3 chromium nodejs
  # a second reader of the workbook
  python3-openpyxl
  # benchmarks: the sweep beside a raw-ARP scanner
  nmap
  # packaging and its checks
  lintian appstream desktop-file-utils dpkg-dev man-db file icoutils icnsutils x11-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages, exactly as locked; again only when the lock file changed since.
if [ -f ui/package-lock.json ] && { [ ! -f ui/node_modules/.package-lock.json ] ||
  [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; }; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
fi
