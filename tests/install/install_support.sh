# Shared by the install checks (sourced): a work directory removed on exit,
# and launchers run under Wine with the stand-in installer inside
# (tests/support/stand_in_installer.cpp).

source "$(dirname "${BASH_SOURCE[0]}")/../support/check_support.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/stand_in_record.sh"

start_work install-check

# check_started WINE_RUN LAUNCHER ENTRY: runs LAUNCHER (an absolute path)
# with one argument and waits for the stand-in installer, which must have been
# unpacked as ENTRY and given the argument and --path= with the launcher.
check_started() {
  local wine_run=$1 launcher=$2 entry=$3
  local record=$launcher.record
  PROBE_RECORD="$(windows_path "$record")" "$wine_run" "$launcher" installed-run </dev/null ||
    fail "$launcher exited with $?"
  record_wait "$record" || fail "$launcher started no installer"
  local installer command_line
  installer=$(record_field "$record" module)
  command_line=$(record_field "$record" command-line)
  scratch_dirs+=("$("$wine_run" winepath -u "${installer%\\*}" 2>/dev/null)")
  case $installer in
    *"\\Zanthic Installer Bootstrap - "*"\\$entry") ;;
    *) fail "$launcher: the installer ran as $installer" ;;
  esac
  [[ $command_line == *" installed-run --path=\"$(windows_path "$launcher")\"" ]] ||
    fail "$launcher: the installer got the command line $command_line"
}
