#!/usr/bin/env bash
# A machine without dotnet still gets the rest of the Windows build: the windows preset configured
# with dotnet off PATH leaves the window out with the reason and keeps korvo37-scan.exe and the
# tests. The rest's code is the same as in the full build, so only the configured build is checked.
#   scripts/windows/check-without-dotnet.sh BUILD_DIR     (a built windows preset: its brotli sources)
source "$(dirname "$0")/common.sh"

# Every folder of PATH that holds dotnet is replaced by a folder of links to the rest.
no_dotnet=$build-no-dotnet
links=$(mktemp -d)
trap 'rm -rf "$links" "$no_dotnet" "$no_dotnet.log"' EXIT
filtered_path=
n=0
IFS=: read -ra path_folders <<<"$PATH"
for folder in "${path_folders[@]}"; do
  if [[ -e $folder/dotnet ]]; then
    mkdir -p "$links/$((++n))"
    for program in "$folder"/*; do
      [[ $(basename "$program") == dotnet ]] || ln -s "$program" "$links/$n/"
    done
    folder=$links/$n
  fi
  filtered_path+=${filtered_path:+:}$folder
done
brotli_tree=$(dirname "$(dirname "$(find "$build/brotli-source" -maxdepth 3 -path '*/c/dec' -print -quit)")")
if PATH=$filtered_path command -v dotnet >/dev/null; then
  fail "dotnet is still on the filtered PATH"
elif ! PATH=$filtered_path cmake --preset windows -B "$no_dotnet" -DKORVO_BROTLI_SOURCE="$brotli_tree" \
  ${KORVO_UI_DIST:+-DKORVO_UI_DIST="$KORVO_UI_DIST"} >"$no_dotnet.log" 2>&1; then
  fail "the windows preset does not configure without dotnet: $(tail -5 "$no_dotnet.log")"
else
  targets=$(ninja -C "$no_dotnet" -t targets all)
  if ! tr -s ' \n' ' ' <"$no_dotnet.log" | grep -q 'left out: `dotnet` is not on PATH'; then
    fail "the configure without dotnet does not say why the window is left out"
  elif grep -q '^korvo37-ip-scanner.exe:' <<<"$targets" || ! grep -q '^korvo37-scan.exe:' <<<"$targets" ||
    ! grep -q '^test_shell.exe:' <<<"$targets"; then
    fail "without dotnet the build should have korvo37-scan.exe and the shell's tests but no window"
  else
    pass "without dotnet: korvo37-scan.exe and the tests, the window left out with the reason"
  fi
fi
windows_done
