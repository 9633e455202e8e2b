; The office folder: the window's working folder, where the office's lists, rates file
; and journal are (valuts.txt, default.txt, usetablo.txt, journal.csv). The program's
; own folder under Program Files is not writable and holds none of them, so the
; installer asks for the office folder on a page of its own, makes it, puts the example
; lists there where the office has none yet (never over the office's own), and starts
; the Start menu entries in it. The uninstaller never touches it.
;
; Included by the CPack template after the installation folder's page, with
;   PELUNAR_OFFICE_EXAMPLES  the example office folder of the sources
;   PELUNAR_INSTALLER_KEY    the installer's own registry key (under SHCTX)
;   PELUNAR_WINDOW           defined when the installer has the window, pelunar.exe
; Silent installs (/S) take /OFFICE=FOLDER, else the folder of the last install, else
; the default, the installing user's Documents\PELUNAR.

!include FileFunc.nsh

Var OfficeFolder

; English for the languages without a text of their own; Russian for Russian Windows.
; (makensis would name every other language as falling back to English.)
!pragma warning disable 6040
LangString PelunarOfficeHeader 1033 "Office folder"
LangString PelunarOfficeHeader 1049 "Папка офиса"
LangString PelunarOfficeSubheader 1033 "Choose the folder of the office's files."
LangString PelunarOfficeSubheader 1049 "Выберите папку с файлами офиса."
LangString PelunarOfficeTop 1033 "PELUNAR works in the office folder: there it reads the currencies (valuts.txt), the rates (default.txt) and the boards (usetablo.txt), and keeps the journal (journal.csv). The Start menu entries start in it. Example lists are put there where the folder has none; the office's own files are kept."
LangString PelunarOfficeTop 1049 "PELUNAR работает в папке офиса: там он читает валюты (valuts.txt), курсы (default.txt) и табло (usetablo.txt) и ведет журнал (journal.csv). Ярлыки меню «Пуск» запускают программу в ней. Если в папке нет списков, туда кладутся примеры; свои файлы офиса остаются."
LangString PelunarOfficeDestination 1033 "Office folder"
LangString PelunarOfficeDestination 1049 "Папка офиса"

; The office folder, when not chosen yet: /OFFICE=FOLDER, the last install's, or the
; installing user's Documents\PELUNAR.
Function PelunarOfficeFolderDefault
  StrCmp $OfficeFolder "" 0 done
  Push $0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/OFFICE=" $OfficeFolder
  Pop $0
  StrCmp $OfficeFolder "" 0 done
  ReadRegStr $OfficeFolder SHCTX "${PELUNAR_INSTALLER_KEY}" "OfficeFolder"
  StrCmp $OfficeFolder "" 0 done
  ; The installer runs for all users (the Start menu of all users), but the office
  ; folder is the installing user's.
  SetShellVarContext current
  StrCpy $OfficeFolder "$DOCUMENTS\PELUNAR"
  StrCmp $SV_ALLUSERS "AllUsers" 0 done
  SetShellVarContext all
done:
FunctionEnd

!define MUI_PAGE_HEADER_TEXT "$(PelunarOfficeHeader)"
!define MUI_PAGE_HEADER_SUBTEXT "$(PelunarOfficeSubheader)"
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(PelunarOfficeTop)"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "$(PelunarOfficeDestination)"
!define MUI_DIRECTORYPAGE_VARIABLE $OfficeFolder
!define MUI_PAGE_CUSTOMFUNCTION_PRE PelunarOfficeFolderDefault
!insertmacro MUI_PAGE_DIRECTORY

; Before the program's files: the folder made, the example lists where it has none.
Function PelunarPrepareOfficeFolder
  Call PelunarOfficeFolderDefault
  SetOutPath "$OfficeFolder"
  SetOverwrite off
  File "${PELUNAR_OFFICE_EXAMPLES}/valuts.txt"
  File "${PELUNAR_OFFICE_EXAMPLES}/default.txt"
  File "${PELUNAR_OFFICE_EXAMPLES}/usetablo.txt"
  SetOverwrite on
  WriteRegStr SHCTX "${PELUNAR_INSTALLER_KEY}" "OfficeFolder" "$OfficeFolder"
  SetOutPath "$INSTDIR"
FunctionEnd

; The Start menu entries, started in the office folder ("Start in" is the output folder
; at the time a shortcut is made).
Function PelunarCreateShortcuts
  SetOutPath "$OfficeFolder"
!ifdef PELUNAR_WINDOW
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\PELUNAR.lnk" "$INSTDIR\pelunar.exe"
!endif
  ; pelunarctl is a console program: its entry opens a command prompt with its help.
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\pelunarctl.lnk" "$SYSDIR\cmd.exe" '/k "$INSTDIR\pelunarctl.exe" --help'
  SetOutPath "$INSTDIR"
FunctionEnd
