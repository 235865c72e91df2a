; The Windows installer of the Korvo 37 IP Scanner, made by makensis (Debian's nsis) in the build:
;   makensis -DVERSION=2.0.0 -DBUILD_DIR=<build> -DICON=<ico> -DLOADER=<WebView2Loader.dll> -DOUTPUT=<setup.exe>
; Per user, without administrator rights: the program goes into %LOCALAPPDATA%\Programs, the
; Start-menu shortcut into the user's Start menu, the uninstaller under the user's Uninstall key.
; /S installs and uninstalls silently.

; A 64-bit installer for a 64-bit program (and wine64 runs it).
Target amd64-unicode
!include LogicLib.nsh

!define PRODUCT "Korvo 37 IP Scanner"
!define COMPANY "Korvo 37"
!define PACKAGE "korvo37-ip-scanner"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PACKAGE}"
; Where the WebView2 Runtime notes its version: per machine (in the registry's 32-bit view) and
; per user.
!define RUNTIME_KEY "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
; The web view's data (the page's remembered form), made by the window, removed on uninstall.
!define DATA_FOLDER "$LOCALAPPDATA\${PACKAGE}"

Name "${PRODUCT}"
OutFile "${OUTPUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PACKAGE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
SetCompressor /SOLID lzma
ShowInstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright ${COMPANY}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Tells where to get the WebView2 Runtime when neither registration names a version of it.
Function CheckRuntime
  SetRegView 32
  ReadRegStr $0 HKLM "${RUNTIME_KEY}" "pv"
  SetRegView default
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "${RUNTIME_KEY}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    DetailPrint "The Microsoft Edge WebView2 Runtime is not installed; get it from ${RUNTIME_PAGE}"
    MessageBox MB_OK|MB_ICONINFORMATION "The ${PRODUCT} shows its window with the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nGet it from ${RUNTIME_PAGE}" /SD IDOK
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${BUILD_DIR}/korvo37-ip-scanner.exe"
  File "${BUILD_DIR}/korvo37-scan.exe"
  File "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\korvo37-ip-scanner.exe" "" "$INSTDIR\korvo37-ip-scanner.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvo37-ip-scanner.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call CheckRuntime
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\korvo37-ip-scanner.exe"
  Delete "$INSTDIR\korvo37-scan.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  RMDir /r "${DATA_FOLDER}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
