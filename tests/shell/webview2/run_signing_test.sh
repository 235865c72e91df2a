#!/usr/bin/env bash
# The installer's signing hook: made with a sign command, the installer and the uninstaller it
# writes both carry a signature that osslsigncode verifies against the test's own certificate;
# made without one (the build's installer), it carries none.
#   run_signing_test.sh WINE64 MAKENSIS INSTALLER_NSI BUILD_DIR ICON LOADER VERSION UNSIGNED_INSTALLER WORK
set -euo pipefail
wine=$1 makensis=$2 script=$3 build=$4 icon=$5 loader=$6 version=$7 unsigned=$8 work=$9
export WINEPREFIX=$build/wine-window WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineserver=$(dirname "$wine")/wineserver
trap 'timeout 30 "$wineserver" -k 2>/dev/null || true' EXIT
windows_path() { echo "Z:${1//\//\\}"; }
fail() {
  echo "FAIL  $1"
  exit 1
}
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (scripts/windows/install-deps.sh installs it)"

rm -rf "$work"
mkdir -p "$work"
# A certificate made for this test alone, valid for a day.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Korvo 37 signing test" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null || fail "openssl made no certificate"
cat >"$work/sign.sh" <<SIGN
#!/usr/bin/env bash
set -euo pipefail
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Korvo 37 IP Scanner" -in "\$1" -out "\$1.signed" >/dev/null
mv "\$1.signed" "\$1"
echo "\$1" >>"$work/signed"
SIGN
signed=$work/korvo37-ip-scanner-signed-setup.exe
timeout 300 "$makensis" -V2 -NOCD -DVERSION="$version" -DBUILD_DIR="$build" -DICON="$icon" -DLOADER="$loader" \
  -DOUTPUT="$signed" -DSIGN_COMMAND="bash $work/sign.sh" "$script" >"$work/makensis.log" 2>&1 ||
  fail "makensis with a sign command failed: $(tail -n 5 "$work/makensis.log")"
[[ $(wc -l <"$work/signed") == 2 ]] || fail "the sign command ran $(wc -l <"$work/signed") time(s), not twice"
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
verify "$signed" || fail "the installer's signature does not verify: $(tail -n 3 "$work/verify.log")"
echo "ok    the installer is signed"

target=$work/install
timeout 120 "$wine" "$signed" /S "/D=$(windows_path "$target")" || fail "the signed installer ended with status $?"
timeout 120 "$wineserver" -w || true
verify "$target/uninstall.exe" || fail "the uninstaller's signature does not verify: $(tail -n 3 "$work/verify.log")"
echo "ok    the uninstaller it writes is signed"
timeout 120 "$wine" "$target/uninstall.exe" /S "_?=$(windows_path "$target")" || fail "the uninstall ended with status $?"

! verify "$unsigned" || fail "the build's installer, made without a sign command, carries a signature"
echo "ok    without a sign command nothing is signed"
