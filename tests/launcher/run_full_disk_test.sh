#!/usr/bin/env bash
# run_full_disk_test.sh PREFIX TEST_EXE WINE_RUN MOUNT_POINT
#
# Mounts a 256 KiB tmpfs at MOUNT_POINT, maps it as a free drive letter of the
# Wine prefix and runs TEST_EXE through WINE_RUN (the shared session) with
# FULL_DISK_ROOT naming that drive's root.
# Exits with 77 (skipped) when no tmpfs can be mounted here. The mapping and
# the mount are removed afterwards.
set -euo pipefail
prefix=$1
test_exe=$2
wine_run=$3
mount_point=$4

mkdir -p "$mount_point"
if ! mount -t tmpfs -o size=256k tmpfs "$mount_point" 2>/dev/null; then
  echo "cannot mount a tmpfs here: skipped"
  exit 77
fi
link=""
cleanup() {
  [ -z "$link" ] || rm -f "$link"
  umount "$mount_point" 2>/dev/null || umount -l "$mount_point"
}
trap cleanup EXIT

for letter in t u v w x y; do
  if [ ! -e "$prefix/dosdevices/$letter:" ] && [ ! -L "$prefix/dosdevices/$letter:" ]; then
    link="$prefix/dosdevices/$letter:"
    break
  fi
done
[ -n "$link" ] || { echo "no free drive letter in $prefix/dosdevices"; exit 1; }
ln -s "$mount_point" "$link"
FULL_DISK_ROOT="${letter^^}:\\" "$wine_run" "$test_exe"
