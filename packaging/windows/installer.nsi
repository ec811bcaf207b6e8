; The Windows installer of the noise demos, for Debian's makensis:
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder> -DOUTFILE=<setup.exe> -DICON=<suite.ico>
;            -DSITE_URL=<https://.../> [-DLICENCE_PAGE=<text>] [-DWIZARD_PICTURE=<164x314.bmp>] installer.nsi
; STAGE is the installed program folder as `cmake --install` lays it out
; (curvelab.exe, cloudsky.exe, wavefield.exe, README.txt, LICENSE); ICON
; the suite's icon, for the installer and the uninstaller; SITE_URL the
; project's site, linked from "Apps & features"; LICENCE_PAGE the text of
; the licence page (default: STAGE's LICENSE); WIZARD_PICTURE the picture
; of the welcome and finish pages (default: Modern UI's own).
;
; Modern UI pages in the system's visual style: welcome, licence, folder,
; progress, and a finish page that offers to run curvelab. It installs into
; Program Files (for all users, so it asks for administrator rights), adds
; a Start-menu folder with a shortcut per program (each with the program's
; own icon), writes an uninstaller and registers it in "Apps & features".
; Silent with /S (and /D=<folder> for another place); the uninstaller is
; silent with /S too. The build is reproducible: no file times are stored
; (SetDateSave off) and nothing else of the build machine goes in.

!ifndef VERSION
  !error "define VERSION, STAGE and OUTFILE (see the first lines)"
!endif
!ifndef STAGE
  !error "define VERSION, STAGE and OUTFILE (see the first lines)"
!endif
!ifndef OUTFILE
  !error "define VERSION, STAGE and OUTFILE (see the first lines)"
!endif
!ifndef ICON
  !error "define ICON, the suite's icon (see the first lines)"
!endif
!ifndef SITE_URL
  !error "define SITE_URL, the project's site (see the first lines)"
!endif

Unicode true
SetCompressor /SOLID lzma
SetDateSave off
RequestExecutionLevel admin
ManifestDPIAware true
XPStyle on

!define PRODUCT "Noise demos"
!define PUBLISHER "the noise demos authors"
; The key under HKLM\...\Uninstall, and the Start-menu folder's name.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\NoiseDemos"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
; An earlier installation is updated where it is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
!ifndef LICENCE_PAGE
  !define LICENCE_PAGE "${STAGE}\LICENSE"
!endif
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER} (MIT licence)"

!include "FileFunc.nsh"
!include "MUI2.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!ifdef WIZARD_PICTURE
  !define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_PICTURE}"
  !define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_PICTURE}"
!endif
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "Setup will install curvelab, cloudsky and wavefield, three small programs that show how smooth random noise is made, with a Start-menu shortcut for each.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE_PAGE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; "Run curvelab", ticked: the finish page's button starts it.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Run curvelab"
!define MUI_FINISHPAGE_RUN_FUNCTION RunCurvelab
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; curvelab as its shortcut starts it: in the user's own folder.
Function RunCurvelab
  SetOutPath "$PROFILE"
  Exec '"$INSTDIR\curvelab.exe"'
  SetOutPath "$INSTDIR"
FunctionEnd

; The three programs: file name and the shortcut's description.
!macro PROGRAMS DO
  !insertmacro ${DO} "curvelab" "Linear, cosine and cubic interpolation through control points"
  !insertmacro ${DO} "cloudsky" "A cloudy sky from eight octaves of value noise"
  !insertmacro ${DO} "wavefield" "A field of sine waves, bilinearly enlarged"
!macroend

!macro INSTALL_PROGRAM NAME DESCRIPTION
  File "${STAGE}\${NAME}.exe"
!macroend

; The shortcut starts the program in the user's own folder, where F12
; can write its pictures (Program Files is read-only for users). The
; shortcut keeps the variable and Windows expands it for each user.
!macro SHORTCUT NAME DESCRIPTION
  StrCpy $OUTDIR "%USERPROFILE%"
  CreateShortcut "${MENU_FOLDER}\${NAME}.lnk" "$INSTDIR\${NAME}.exe" "" "$INSTDIR\${NAME}.exe" 0 \
                 SW_SHOWNORMAL "" "${DESCRIPTION}"
!macroend

!macro REMOVE_PROGRAM NAME DESCRIPTION
  Delete "$INSTDIR\${NAME}.exe"
  Delete "${MENU_FOLDER}\${NAME}.lnk"
!macroend

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  !insertmacro PROGRAMS INSTALL_PROGRAM
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${MENU_FOLDER}"
  !insertmacro PROGRAMS SHORTCUT
  SetOutPath "$INSTDIR"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\curvelab.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${SITE_URL}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "${SITE_URL}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Removes exactly what the installer put there; the folders go only when
; they are empty, so nothing of the user's is ever deleted.
Section "Uninstall"
  SetShellVarContext all
  !insertmacro PROGRAMS REMOVE_PROGRAM
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "${MENU_FOLDER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
