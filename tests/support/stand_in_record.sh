# The stand-in installer's record (tests/support/stand_in_installer.cpp) in
# scripts (sourced after check_support.sh): reading it, and running a
# launcher and checking what its installer was given. Values are read as
# lines, which holds for the paths and command lines the checks use: none
# holds a line break.

# record_wait FILE [TENTHS]: waits, up to TENTHS tenths of a second (300
# unless given), until FILE holds a whole record; false when it does not.
record_wait() {
  local file=$1 tries=${2:-300}
  for _ in $(seq "$tries"); do
    grep -q '^end$' "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# record_field FILE NAME: the value of the field NAME (started,
# command-line, current-directory or module) of the first record, as bytes.
record_field() {
  LC_ALL=C awk -v name="$2" 'NR % 2 == 1 && $1 == name { getline; print; exit }' "$1"
}

# run_launcher LAUNCHER [ENV...]: runs LAUNCHER (an absolute path) under
# $wine_run with the arguments `first "second arg"`, ENV added to its
# environment, and waits for the stand-in installer's record beside it. Sets
# $installer_path and $command_line (UTF-8; the record is read in code page
# 932 when ENV is given, the Japanese Wine, else 1252) and $scratch_unix, the
# scratch directory, which is also listed in $scratch_dirs for removal.
run_launcher() {
  local launcher=$1
  shift
  local record=$launcher.record code_page=CP1252
  [ $# -gt 0 ] && code_page=CP932
  env "$@" PROBE_RECORD="$(windows_path "$record")" "$wine_run" "$launcher" first "second arg" </dev/null ||
    fail "$launcher exited with $?"
  record_wait "$record" || fail "$launcher started no installer"
  installer_path=$(record_field "$record" module | iconv -f "$code_page" -t UTF-8)
  command_line=$(record_field "$record" command-line | iconv -f "$code_page" -t UTF-8)
  scratch_unix=$("$wine_run" winepath -u "${installer_path%\\*}" 2>/dev/null)
  scratch_dirs+=("$scratch_unix")
}

# check_started LAUNCHER ENTRY [ENV...]: run_launcher, and the installer must
# be ENTRY in a scratch directory of the launcher's, started with exactly
# its path, the launcher's arguments and --path= with the launcher. Its path
# is compared without regard to letter case: an elevated launcher (every
# launcher under Wine) names the Windows directory's Temp as it builds it,
# and Wine reports the module's path in the case the directory has on disk.
check_started() {
  local launcher=$1 entry=$2
  shift 2
  run_launcher "$launcher" "$@"
  case $installer_path in
    *"\\Zanthic Installer Bootstrap - "*"\\$entry") ;;
    *) fail "$launcher: the installer ran as $installer_path" ;;
  esac
  local started=${command_line#\"}
  started=${started%%\"*}
  [ "${started,,}" = "${installer_path,,}" ] &&
    [ "${command_line:${#started}+2}" = " first \"second arg\" --path=\"$(windows_path "$launcher")\"" ] ||
    fail "$launcher: the installer $installer_path got the command line $command_line"
}
