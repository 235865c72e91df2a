#!/usr/bin/env bash
# Builds the Debian package in a build folder of its own and checks it: the ICO and ICNS icons, the
# files it holds, lintian, the AppStream metadata, the desktop entry and the manual pages as
# shipped. Then installs it, asks the installed korvo37-scan for its version, opens the installed
# window under Xvfb, and removes the package again.
#   scripts/package.sh                 configure, build, package and check
#   scripts/package.sh --tests ...     the same build with the tests too (the test script runs
#                                      every suite in it before it is packaged)
#   scripts/package.sh --build-only    configure and build, no package
#   scripts/package.sh --built         package and check the build folder as it is
#   KORVO_PACKAGE_BUILD: the build folder (default build/package)
#   KORVO_UI_DIST: a page built already (index.html and assets/), embedded instead of building ui/
#   KORVO_UNITY_BUILD=ON: compile each target's sources in batches (see CMakeLists.txt)
# Needs lintian, appstream, desktop-file-utils, dpkg-dev, man-db, icoutils, icnsutils, xvfb, xauth,
# x11-utils and the build dependencies of the window.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/compiler-cache.sh

tests=OFF
build_it=true
package_it=true
for option in "$@"; do
  case $option in
    --tests) tests=ON ;;
    --build-only) package_it=false ;;
    --built) build_it=false ;;
    *) echo "usage: package.sh [--tests] [--build-only | --built]" >&2 && exit 2 ;;
  esac
done

build=${KORVO_PACKAGE_BUILD:-build/package}
name=korvo37-ip-scanner
app_id=com.korvo37.IpScanner
title="Korvo 37 IP Scanner"
window_timeout=60 # seconds for the installed window to appear

work=$(mktemp -d)
chmod 755 "$work" # apt reads the package as its own unprivileged user
installed=false
cleanup() {
  if $installed; then
    echo "--- removing the package"
    apt-get remove -y -qq "$name" >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

stage() { echo "--- $1 (at ${SECONDS}s)"; }
fail() {
  echo "package.sh: $*" >&2
  exit 1
}

if $build_it; then
  stage "configure and build $build"
  # Debian's flags with hardening, as a Debian package build uses them: build type None, so that
  # the optimisation is dpkg's -O2 and assertions stay on. Without the debug information, which
  # the package strips anyway.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  without_debug() { dpkg-buildflags --get "$1" | tr ' ' '\n' | grep -vx -- '-g' | tr '\n' ' '; }
  cppflags=$(dpkg-buildflags --get CPPFLAGS)
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DKORVO_BUILD_SHELL=ON -DKORVO_BUILD_TESTS=$tests -DKORVO_BUILD_BENCH=OFF -DKORVO_BUILD_FUZZ=OFF \
    ${KORVO_UI_DIST:+-DKORVO_UI_DIST="$KORVO_UI_DIST"} ${KORVO_UNITY_BUILD:+-DKORVO_UNITY_BUILD=$KORVO_UNITY_BUILD} \
    -DCMAKE_C_FLAGS="$(without_debug CFLAGS) $cppflags" \
    -DCMAKE_CXX_FLAGS="$(without_debug CXXFLAGS) $cppflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
$package_it || exit 0

stage "the ICO and ICNS icons"
# icotool writes the same container from the same PNGs; icns2png walks the ICNS elements (it is too
# old to decode ic07 and ic11, but lists them with their sizes).
icons=$build/icons
pngs=()
for size in 32 128 256; do pngs+=(-r "assets/icons/$name-$size.png"); done
icotool -c -o "$work/reference.ico" "${pngs[@]}"
cmp "$icons/$name.ico" "$work/reference.ico" || fail "the ICO differs from icotool's"
icotool -l "$icons/$name.ico"
icns2png -l "$icons/$name.icns" 2>/dev/null | tee "$work/icns"
# Each element holds the PNG of its size unchanged.
bytes() { stat -c %s "assets/icons/$name-$1.png"; }
for element in "'ic11' .*\($(bytes 32) bytes\)" "'ic07' .*\($(bytes 128) bytes\)" \
  "'ic08' 256x256 .* to $(bytes 256)\)" "^3 elements total"; do
  grep -qE "$element" "$work/icns" || fail "the ICNS listing lacks $element"
done

stage "cpack"
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$build/${name}_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $deb"
cp "$deb" "$work/"
deb=$work/$(basename "$deb")
dpkg-deb --field "$deb"

stage "the files in the package"
root=$work/root
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/korvo37-ip-scanner
  usr/bin/korvo37-scan
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/32x32/apps/$name.png"
  "usr/share/icons/hicolor/128x128/apps/$name.png"
  "usr/share/icons/hicolor/256x256/apps/$name.png"
  usr/share/man/man1/korvo37-ip-scanner.1.gz
  usr/share/man/man1/korvo37-scan.1.gz
  "usr/share/doc/$name/copyright"
  "usr/share/doc/$name/changelog.gz"
)
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "the package lacks /$path"
done
for program in korvo37-ip-scanner korvo37-scan; do
  file "$root/usr/bin/$program" | grep -q ', stripped' || fail "/usr/bin/$program is not stripped"
done
dpkg-deb --contents "$deb" | awk '{print $1, $6}'

stage "lintian"
lintian --fail-on error --display-info "$deb"

stage "appstreamcli validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"

stage "desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop"

stage "manual pages"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >/dev/null 2>"$work/man-warnings"
  if [ -s "$work/man-warnings" ]; then
    cat "$work/man-warnings" >&2
    fail "$(basename "$page") renders with warnings"
  fi
  echo "$(basename "$page"): no warnings"
done

stage "apt-get install"
installed=true
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
printed=$(/usr/bin/korvo37-scan --version)
[ "$printed" = "$version" ] || fail "korvo37-scan --version printed \"$printed\", not $version"
echo "korvo37-scan --version: $printed"
for page in korvo37-scan korvo37-ip-scanner; do
  MANWIDTH=80 man --warnings -E UTF-8 "$page" >/dev/null 2>"$work/man-warnings" || fail "man $page failed"
  [ ! -s "$work/man-warnings" ] || fail "man $page: $(cat "$work/man-warnings")"
done
echo "man korvo37-scan, man korvo37-ip-scanner: found and without warnings"

stage "the installed window under Xvfb"
# Waits until a window with the title and the class that the desktop entry names is mapped: the
# class is how a desktop matches the running window to the entry and its icon. (GTK's hidden client
# leader window carries the title too, with the default class.)
check_window() {
  local title=$1 class=$2 timeout=$3 log=$4
  korvo37-ip-scanner >"$log" 2>&1 &
  local pid=$! deadline=$((SECONDS + timeout)) id=
  while :; do
    id=$(xwininfo -root -tree | grep -F "\"$title\": (\"" | grep -F "\"$class\")" | awk '{print $1}' | head -n 1)
    if [ -n "$id" ] && xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
      break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the window ended before it appeared:" && cat "$log"
      return 1
    fi
    if ((SECONDS >= deadline)); then
      echo "no window \"$title\" of class $class after ${timeout}s; the windows:"
      xwininfo -root -tree | grep '"'
      kill "$pid"
      return 1
    fi
    sleep 0.5
  done
  xwininfo -root -tree | grep -F "$id"
  kill "$pid"
  wait "$pid" || true
}
class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$app_id.desktop")
# The web view keeps its data below these folders; a throwaway home leaves the machine's alone.
mkdir -p "$work/home"
HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache PATH=/usr/bin:/bin \
  xvfb-run -a bash -c "$(declare -f check_window); check_window \"\$@\"" check_window \
  "$title" "$class" "$window_timeout" "$work/window.log"

echo "--- package ready in ${SECONDS}s: $build/$(basename "$deb")"
