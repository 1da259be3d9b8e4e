; The Windows installer of Tomelo (NSIS 3, Unicode). Made by release/release, or by hand:
;   makensis -DSOURCE_DIR=FOLDER -DOUTPUT_FILE=tomelo-setup.exe -DVERSION_TEXT=112 installer.nsi
; FOLDER is the installation folder as the release lays it out (tomelo.exe, tomelodll.dll,
; tomelo.xml, lang\, the publisher's key update-key.der).
;
; A 64-bit installer (the program is x64 only) for a per-user installation into a folder the
; user can write ($LOCALAPPDATA\Programs\Tomelo): the program keeps its shelf folders beside
; itself and updates itself there. Start-menu shortcuts,
; an uninstaller listed under the user's installed programs, English and Chinese texts, and a
; silent mode (/S) for both the installer and the uninstaller. The uninstaller removes the
; program's files and leaves the user's shelf folders (downloaded books, notes) in place.

Target amd64-unicode

!ifndef SOURCE_DIR | OUTPUT_FILE | VERSION_TEXT
  !error "define SOURCE_DIR, OUTPUT_FILE and VERSION_TEXT"
!endif

!include "MUI2.nsh"

!define PRODUCT "Tomelo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tomelo"

Name "${PRODUCT}"
OutFile "${OUTPUT_FILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Tomelo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION_TEXT}"

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!define MUI_ABORTWARNING
!define MUI_LANGDLL_REGISTRY_ROOT HKCU
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\tomelo.exe"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_RESERVEFILE_LANGDLL

LangString ShortcutProgram ${LANG_ENGLISH} "Read and manage your Tomelo e-book shelf"
LangString ShortcutProgram ${LANG_SIMPCHINESE} "阅读和管理您的 Tomelo 电子书架"
LangString ShortcutUninstall ${LANG_ENGLISH} "Remove Tomelo from this computer"
LangString ShortcutUninstall ${LANG_SIMPCHINESE} "从此计算机中删除 Tomelo"
LangString ProgramRunning ${LANG_ENGLISH} "Tomelo is running. Please close it and try again."
LangString ProgramRunning ${LANG_SIMPCHINESE} "Tomelo 正在运行。请关闭后重试。"

VIProductVersion "1.0.0.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION_TEXT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION_TEXT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Tomelo developers"

Function .onInit
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Function un.onInit
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "Tomelo" SectionProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  ; The program's files; the configuration only when there is none yet, so that a reinstall
  ; keeps the user's language and service settings.
  File /r /x tomelo.xml "${SOURCE_DIR}/*"
  SetOverwrite off
  File "${SOURCE_DIR}/tomelo.xml"
  SetOverwrite on

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Tomelo"
  CreateShortcut "$SMPROGRAMS\Tomelo\Tomelo.lnk" "$INSTDIR\tomelo.exe" "" \
    "$INSTDIR\tomelo.exe" 0 SW_SHOWNORMAL "" "$(ShortcutProgram)"
  CreateShortcut "$SMPROGRAMS\Tomelo\Uninstall Tomelo.lnk" "$INSTDIR\Uninstall.exe" "" \
    "$INSTDIR\Uninstall.exe" 0 SW_SHOWNORMAL "" "$(ShortcutUninstall)"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION_TEXT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tomelo.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The program must not run while its files are removed.
  Delete "$INSTDIR\tomelo.exe"
  IfFileExists "$INSTDIR\tomelo.exe" 0 +3
    MessageBox MB_ICONSTOP|MB_OK "$(ProgramRunning)" /SD IDOK
    Abort
  Delete "$INSTDIR\tomelodll.dll"
  Delete "$INSTDIR\tomelo.xml"
  Delete "$INSTDIR\update-key.der"
  RMDir /r "$INSTDIR\lang"
  RMDir /r "$INSTDIR\Update"
  Delete "$SMPROGRAMS\Tomelo\Tomelo.lnk"
  Delete "$SMPROGRAMS\Tomelo\Uninstall Tomelo.lnk"
  RMDir "$SMPROGRAMS\Tomelo"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only when empty: the shelf folders with the user's books and notes stay.
  RMDir "$INSTDIR"
SectionEnd
