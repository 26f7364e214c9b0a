#!/usr/bin/env bash
# run_restart_test.sh BOOTED_PREFIX TEST_EXE
#
# Runs a launcher, restarts Wine with `wineboot -r`, and checks that what the
# launcher queued is gone, all in a private copy of the Wine prefix: a restart
# of the shared session would carry out every deletion other tests queued.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
test_exe=$2
# A filter that matches no test runs nothing and passes, so each run must
# report its one test passed. The output goes through a file: the wineserver
# the first run starts would hold a pipe open.
exec bash "$here/../../scripts/with-fresh-prefix.sh" "$prefix" bash -c '
  set -e
  test_exe=$0
  output=$WINEPREFIX/gtest-output.txt
  run_one() {
    status=0
    wine "$test_exe" --gtest_filter="$1" >"$output" 2>&1 || status=$?
    cat "$output"
    [ $status -eq 0 ] || return $status
    grep -q "^\[  PASSED  \] 1 test\." "$output" ||
      { echo "run_restart_test: $1 did not run and pass" >&2; return 1; }
  }
  run_one Restart.BeforeTheRestart
  wine wineboot -r
  run_one Restart.AfterTheRestart' "$test_exe"
