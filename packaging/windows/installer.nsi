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
; The class of the scanner's window, by which a running scanner is found.
!define WINDOW_CLASS "Korvo37IpScanner"

Name "${PRODUCT}"
OutFile "${OUTPUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PACKAGE}"
; A second install goes over the first, wherever that one was put.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
; A file that cannot be replaced fails the install; silently, NSIS would skip it and succeed.
AllowSkipFiles off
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

; A running scanner holds its files: refuse, with a sentence and a failure status (also with /S).
!macro RefuseWhileRunning WHAT
  FindWindow $0 "${WINDOW_CLASS}"
  ${If} $0 != 0
    MessageBox MB_OK|MB_ICONSTOP "The ${PRODUCT} is running. Close its window and start the ${WHAT} again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro RefuseWhileRunning "installer"
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro RefuseWhileRunning "uninstaller"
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
  ; The Uninstall entry stays while a file of the program is left, so that it can be run again.
  ClearErrors
  Delete "$INSTDIR\korvo37-ip-scanner.exe"
  Delete "$INSTDIR\korvo37-scan.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "Some files of the ${PRODUCT} in $INSTDIR could not be removed. Close the program and run the uninstaller again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  RMDir /r "${DATA_FOLDER}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
