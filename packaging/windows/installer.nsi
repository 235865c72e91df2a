; The Windows installer of the Korvo 37 IP Scanner, made by makensis (Debian's nsis) in the build:
;   makensis -DVERSION=2.0.0 -DBUILD_DIR=<build> -DICON=<ico> -DLOADER=<WebView2Loader.dll> -DOUTPUT=<setup.exe>
;            [-DSIGN_COMMAND=<command>]
; With SIGN_COMMAND, the installer and the uninstaller it carries are each signed by running the
; command with the file's path after it (it must sign the file in place and end with status 0);
; without it nothing is signed.
; Per user, without administrator rights: the program goes into %LOCALAPPDATA%\Programs, the
; Start-menu shortcut into the user's Start menu, the uninstaller under the user's Uninstall key.
; /S installs and uninstalls silently.

; A 64-bit installer for a 64-bit program (and wine64 runs it).
Target amd64-unicode
!include FileFunc.nsh
!include LogicLib.nsh

!ifdef SIGN_COMMAND
  !finalize '${SIGN_COMMAND} "%1"' = 0
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif

!define PRODUCT "Korvo 37 IP Scanner"
!define COMPANY "Korvo 37"
!define PACKAGE "korvo37-ip-scanner"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PACKAGE}"
; The maker's site, on the domain of the application's identifier.
!define ABOUT_URL "https://korvo37.com/ip-scanner/"
; The application's identifier, also the window's AppUserModelID, so that a pinned shortcut and the
; running window group as one on the taskbar.
!define APP_ID "com.korvo37.IpScanner"
; PKEY_AppUserModel_ID: the property of a shortcut that names the application it starts.
!define PKEY_APP_ID "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
!define PID_APP_ID 5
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

; A file of the program that a running program holds cannot be replaced or deleted: every file is
; checked before any is touched, so that an install or an uninstall either does all or nothing.
; Opening the file for writing fails while a program runs from it or holds it open.
!macro RefuseIfHeld FILE WHAT
  ${If} ${FileExists} "$INSTDIR\${FILE}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${FILE}" a
    ${If} ${Errors}
      DetailPrint "${FILE} is in use"
      MessageBox MB_OK|MB_ICONSTOP "${FILE} is running or in use. Close it and start the ${WHAT} again." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    FileClose $0
  ${EndIf}
!macroend

!macro RefuseIfAnyHeld WHAT
  !insertmacro RefuseIfHeld "korvo37-ip-scanner.exe" "${WHAT}"
  !insertmacro RefuseIfHeld "korvo37-scan.exe" "${WHAT}"
  !insertmacro RefuseIfHeld "WebView2Loader.dll" "${WHAT}"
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

; Gives the shortcut on the stack the application's identifier (the ShellLink's IPropertyStore);
; without it, the taskbar would group a pinned shortcut apart from the running window. Where the
; system lacks a step, the shortcut stays as it was made.
Function SetShortcutAppId
  Exch $0 ; the shortcut's path
  Push $1 ; IShellLinkW
  Push $2 ; IPersistFile
  Push $3 ; IPropertyStore
  Push $4 ; the identifier, the property's key and value
  Push $5
  Push $6
  Push $7 ; each call's HRESULT
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r7'
  ${If} $7 = 0
    System::Call '$1->0(g "{0000010B-0000-0000-C000-000000000046}", *p .r2) i .r7'
    ${If} $7 = 0
      ; IPersistFile::Load, read and write (STGM_READWRITE)
      System::Call '$2->5(w r0, i 2) i .r7'
      ${If} $7 = 0
        System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r3) i .r7'
        ${If} $7 = 0
          System::Call '*(&w64 "${APP_ID}") p .r4'
          System::Call '*(&g16 "${PKEY_APP_ID}", i ${PID_APP_ID}) p .r5'
          ; A PROPVARIANT of 24 bytes holding the text (VT_LPWSTR, 31).
          System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r4, p 0) p .r6'
          ; IPropertyStore::SetValue, then ::Commit, then IPersistFile::Save over the same file
          System::Call '$3->6(p r5, p r6) i .r7'
          ${If} $7 = 0
            System::Call '$3->7() i .r7'
          ${EndIf}
          ${If} $7 = 0
            System::Call '$2->6(p 0, i 1) i .r7'
          ${EndIf}
          System::Call '$3->2()'
          System::Free $6
          System::Free $5
          System::Free $4
        ${EndIf}
      ${EndIf}
      System::Call '$2->2()'
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "Install"
  !insertmacro RefuseIfAnyHeld "installer"
  SetOutPath "$INSTDIR"
  File "${BUILD_DIR}/korvo37-ip-scanner.exe"
  File "${BUILD_DIR}/korvo37-scan.exe"
  File "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\korvo37-ip-scanner.exe" "" "$INSTDIR\korvo37-ip-scanner.exe" 0
  Push "$SMPROGRAMS\${PRODUCT}.lnk"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvo37-ip-scanner.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${ABOUT_URL}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${ABOUT_URL}"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call CheckRuntime
SectionEnd

Section "Uninstall"
  !insertmacro RefuseIfAnyHeld "uninstaller"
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
