#!/usr/bin/env bash
# The installer, silently, in the build's wine prefix: what it installs, the Start-menu shortcut,
# the Uninstall entry and an installed korvo37-scan.exe that runs; then the silent uninstall,
# which must leave nothing behind.
#   scripts/windows/check-installer.sh BUILD_DIR
source "$(dirname "$0")/common.sh"
limit=60  # seconds for one run of a program under wine
install_limit=120  # seconds for the installer or the uninstaller

windows_path() { "$wine" cmd /c echo "$1" 2>/dev/null | tr -d '\r'; }
local_appdata=$("$wine" winepath -u "$(windows_path '%LOCALAPPDATA%')" 2>/dev/null)
appdata=$("$wine" winepath -u "$(windows_path '%APPDATA%')" 2>/dev/null)
installed=$local_appdata/Programs/korvo37-ip-scanner
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Korvo 37 IP Scanner.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\korvo37-ip-scanner'
# Programs that earlier checks left in this prefix, and a server still ending, would meet the
# installer: it refuses while a window of the scanner's class exists, and a client that reaches a
# server as it shuts down fails at once. This check starts from an idle prefix.
timeout "$install_limit" "$wineserver" -k 2>/dev/null || true
timeout "$install_limit" "$wineserver" -w 2>/dev/null || true
status=0
[[ -n $local_appdata && -n $appdata ]] && { timeout "$install_limit" "$wine" "$installer" /S || status=$?; }
if [[ -z $local_appdata || -z $appdata ]]; then
  fail "wine named no %LOCALAPPDATA% or %APPDATA%"
elif ((status)); then
  fail "the silent install failed with status $status (2: it refused, as while the scanner runs)"
else
  timeout "$install_limit" "$wineserver" -w || true
  for file in korvo37-ip-scanner.exe korvo37-scan.exe WebView2Loader.dll uninstall.exe; do
    [[ -f $installed/$file ]] || fail "the installer put no $file into $installed"
  done
  [[ -f $shortcut ]] || fail "the installer made no Start-menu shortcut"
  entry=$(timeout "$limit" "$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r') || true
  grep -q 'DisplayName.*Korvo 37 IP Scanner' <<<"$entry" || fail "no Uninstall entry: $entry"
  grep -q 'QuietUninstallString.*uninstall.exe" /S' <<<"$entry" || fail "the Uninstall entry has no silent uninstall"
  for value in "DisplayVersion *REG_SZ *$version" "Publisher *REG_SZ *Korvo 37" "EstimatedSize *REG_DWORD *0x[1-9a-f]" \
    "URLInfoAbout *REG_SZ *https://" "HelpLink *REG_SZ *https://"; do
    grep -q "$value" <<<"$entry" || fail "the Uninstall entry lacks ${value%% *}: $entry"
  done
  answer=$(timeout "$limit" "$wine" "$installed/korvo37-scan.exe" --version 2>&1 | tr -d '\r') || true
  grep -qF "$version" <<<"$answer" || fail "the installed korvo37-scan.exe answered: $answer"
  pass "installed: files, shortcut, Uninstall entry with version, publisher, size and links, korvo37-scan.exe runs"

  # The uninstaller copies itself away and runs from there; wait for the whole prefix to be idle.
  timeout "$install_limit" "$wine" "$installed/uninstall.exe" /S || fail "the silent uninstall failed"
  timeout "$install_limit" "$wineserver" -w || true
  [[ ! -e $installed ]] || fail "the uninstaller left $(ls -A "$installed" | tr '\n' ' ')in $installed"
  [[ ! -e $shortcut ]] || fail "the uninstaller left the Start-menu shortcut"
  if timeout "$limit" "$wine" reg query "$uninstall_key" >/dev/null 2>&1; then
    fail "the uninstaller left the Uninstall entry"
  fi
  pass "uninstalled: nothing left"
fi
windows_done
