; Installer of the Windows agent: per user (no administrator), under
; %LOCALAPPDATA%\Programs\Koltra. scripts/windows-paquete.sh passes VERSION,
; CARPETA (the portable folder), ICONO and SALIDA.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"

Name "Koltra ${VERSION}"
OutFile "${SALIDA}"
InstallDir "$LOCALAPPDATA\Programs\Koltra"
InstallDirRegKey HKCU "Software\Koltra" "Carpeta"
BrandingText "Koltra ${VERSION}"

!define RUN "Software\Microsoft\Windows\CurrentVersion\Run"
!define DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Koltra"

!define MUI_ICON "${ICONO}"
!define MUI_UNICON "${ICONO}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\koltra-agente.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir Koltra ahora"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

Section "Koltra" SEC_PROGRAMA
  SectionIn RO
  ; A running agent holds its files: ask it to end first.
  nsExec::Exec 'taskkill /IM koltra-agente.exe'
  Pop $0
  SetOutPath "$INSTDIR"
  File /r "${CARPETA}\*.*"
  ; Optional files put beside the installer by whoever hands it out.
  IfFileExists "$EXEDIR\token_por_defecto.txt" 0 +2
    CopyFiles /SILENT "$EXEDIR\token_por_defecto.txt" "$INSTDIR"
  IfFileExists "$EXEDIR\koltra.ico" 0 +2
    CopyFiles /SILENT "$EXEDIR\koltra.ico" "$INSTDIR"
  WriteUninstaller "$INSTDIR\desinstalar.exe"
  CreateDirectory "$SMPROGRAMS\Koltra"
  CreateShortcut "$SMPROGRAMS\Koltra\Koltra.lnk" "$INSTDIR\koltra-agente.exe"
  WriteRegStr HKCU "Software\Koltra" "Carpeta" "$INSTDIR"
  WriteRegStr HKCU "${DESINSTALAR}" "DisplayName" "Koltra"
  WriteRegStr HKCU "${DESINSTALAR}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${DESINSTALAR}" "Publisher" "Koltra"
  WriteRegStr HKCU "${DESINSTALAR}" "DisplayIcon" "$INSTDIR\koltra-agente.exe"
  WriteRegStr HKCU "${DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${DESINSTALAR}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKCU "${DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKCU "${DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKCU "${DESINSTALAR}" "NoRepair" 1
SectionEnd

Section "Iniciar con Windows" SEC_INICIO
  WriteRegStr HKCU "${RUN}" "Koltra" '"$INSTDIR\koltra-agente.exe"'
SectionEnd

Section "Uninstall"
  nsExec::Exec 'taskkill /IM koltra-agente.exe'
  Pop $0
  DeleteRegValue HKCU "${RUN}" "Koltra"
  DeleteRegKey HKCU "${DESINSTALAR}"
  DeleteRegKey HKCU "Software\Koltra"
  Delete "$SMPROGRAMS\Koltra\Koltra.lnk"
  RMDir "$SMPROGRAMS\Koltra"
  ; The settings folder (%APPDATA%\Koltra) stays: a reinstall keeps the URL and token.
  RMDir /r "$INSTDIR"
SectionEnd
