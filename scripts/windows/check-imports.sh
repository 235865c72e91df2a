#!/usr/bin/env bash
# The executables of the Windows build need nothing beside Windows' own DLLs, and the build made
# the window, its WebView2 loader and the installer.
#   scripts/windows/check-imports.sh BUILD_DIR
source "$(dirname "$0")/common.sh"

# WebView2Loader.dll is not among them: the window loads it itself, so that its absence is told.
system_dlls=" advapi32.dll iphlpapi.dll kernel32.dll msvcrt.dll mswsock.dll ole32.dll shell32.dll user32.dll "
system_dlls+="version.dll ws2_32.dll shlwapi.dll shcore.dll "
for exe in "$build"/*.exe; do
  [[ $exe == "$installer" ]] && continue  # the installer's own stub, made by makensis
  needed=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
  for dll in $needed; do
    [[ $system_dlls == *" $dll "* ]] || fail "$(basename "$exe") needs $dll"
  done
done
pass "imports of $(cd "$build" && echo *.exe)"
for made in "$build/korvo37-ip-scanner.exe" "$build/WebView2Loader.dll" "$installer"; do
  [[ -f $made ]] || fail "the build made no $(basename "$made")"
done
windows_done
