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
exec bash "$here/../../scripts/with-fresh-prefix.sh" "$prefix" bash -c '
  set -e
  wine "$0" --gtest_filter=Restart.BeforeTheRestart
  wine wineboot -r
  wine "$0" --gtest_filter=Restart.AfterTheRestart' "$test_exe"
