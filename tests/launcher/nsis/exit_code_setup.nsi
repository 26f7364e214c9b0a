; A real NSIS installer for the tests of launchers that wait: installs one
; file silently into the folder given with /D= (which NSIS takes only as the
; last argument) and ends with exit code 3010, "restart required".
;
; makensis -DOUTFILE=<setup.exe> -DPAYLOAD=<file> exit_code_setup.nsi
Unicode true
Name "Exit code probe"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$TEMP\exit-code-probe"
SilentInstall silent

Section
  SetOutPath "$INSTDIR"
  File "/oname=installed.txt" "${PAYLOAD}"
  SetErrorLevel 3010
SectionEnd
