#!/usr/bin/env bash
# hostile-mutate.sh [--count N] [--seed S] [--codec zlib|zstd]
#
# Runs N seeded mutants (default 400) of valid launchers, one after another,
# under a private copy of the build's Wine prefix with a wineserver of its
# own, and without a display. Each mutant must exit with 0 without crashing,
# write nothing outside its scratch directory, and either extract every
# entry correctly or fail cleanly (start nothing, leave only correct files).
# With --codec zstd the launchers are the zstd launcher with entries of zstd
# frames, one of them cut into frame pieces. The ctests
# hostile_mutated_launchers and hostile_mutated_zstd_launchers run the first
# 25 of series 1.
#
# Needs a configured Windows build in $BUILD_DIR/win (scripts/test.sh makes
# one) with its prefix booted. Prints a summary; the full log is kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}/win
count=400
seed=1
codec=zlib
while [ $# -gt 0 ]; do
  case $1 in
    --count) count=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --codec) codec=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
# The launchers as a run that is not elevated sees them (Wine's token always
# reads as elevated), whose scratch directory is under the TMP given them.
case $codec in
  zlib) target=launcher_as_user ;;
  zstd) target=launcher_zstd_as_user ;;
  *) echo "--codec takes zlib or zstd, not $codec" >&2; exit 2 ;;
esac
[ -f "$build/CMakeCache.txt" ] || { echo "no Windows build in $build; run scripts/test.sh first" >&2; exit 1; }
image=$build/tests/$target.exe
cmake --build "$build" --target "$target" stand_in_installer hostile_mutated_launchers -j 4 >/dev/null
[ -f "$build/wineprefix/system.reg" ] || bash "$root/scripts/wine-session.sh" start "$build/wineprefix"

unset DISPLAY
log=$build/hostile-mutate-$codec-$seed.log
status=0
HOSTILE_MUTANTS=$count HOSTILE_SEED=$seed HOSTILE_CODEC=$codec LAUNCHER_IMAGE=$image \
  PROBE_INSTALLER=$build/tests/stand_in_installer.exe \
  bash "$root/scripts/with-fresh-prefix.sh" "$build/wineprefix" \
  wine "$build/tests/hostile/hostile_mutated_launchers.exe" >"$log" 2>&1 || status=$?

crashes=$(grep -cE 'Unhandled (page fault|exception|stack overflow)' "$log" || true)
ran=$(grep -c '^\[ mutant   \]' "$log" || true)
full=$(grep '^\[ mutant   \]' "$log" | grep -c 'extracted in full' || true)
started=$(grep '^\[ mutant   \]' "$log" | grep -c 'installer started' || true)
failed_tests=$(grep -c '^\[  FAILED  \] Seeded' "$log" || true)
echo "mutants run: $ran of $count (series $seed, $codec)"
echo "  extracted in full: $full (installer started: $started)"
echo "  failed cleanly:    $((ran - full))"
echo "  crash reports:     $crashes"
echo "  mutants violating a check: $failed_tests"
echo "log: $log"
if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ] || [ "$ran" -ne "$count" ]; then
  grep -E -B3 -A8 'Failure|Unhandled' "$log" | head -80 >&2 || true
  exit 1
fi
