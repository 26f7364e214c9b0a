#!/usr/bin/env bash
# run_message_box_test.sh BOOTED_PREFIX TEST_EXE
#
# Runs the message-box test on a virtual X display, in a private copy of the
# Wine prefix with a wineserver of its own: a session whose desktop was
# started without a display shows no windows, and only this test's Wine
# processes may see DISPLAY.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
test_exe=$2
exec xvfb-run -a -s "-screen 0 1024x768x24" \
  bash "$here/../../scripts/with-fresh-prefix.sh" "$prefix" wine "$test_exe"
