# Shared by the checks that run launchers under Wine (sourced): failures,
# Windows paths of host files, and a work directory removed on exit with
# every scratch directory the launchers left.

fail() { echo "FAIL: $*" >&2; exit 1; }

# windows_path PATH: a host path as Wine's Z: drive shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# start_work TAG: makes $work, a fresh directory that goes on exit together
# with every directory listed in $scratch_dirs.
start_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  scratch_dirs=()
  trap remove_work EXIT
}
remove_work() {
  rm -rf "$work"
  for dir in "${scratch_dirs[@]}"; do rm -rf "$dir"; done
}
