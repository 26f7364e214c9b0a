#!/usr/bin/env bash
# with-fresh-prefix.sh BOOTED_PREFIX COMMAND...
#
# Runs COMMAND against a private copy of a booted Wine prefix with a
# wineserver of its own, then removes the copy. For tests that restart Wine
# (wineboot -r), which would otherwise carry out every deletion that other
# tests have queued in the shared prefix. COMMAND sees WINEPREFIX set to the
# copy; its exit status is the script's.
set -euo pipefail
source_prefix=$1
shift
[ -f "$source_prefix/system.reg" ] || { echo "no booted prefix at $source_prefix" >&2; exit 1; }

copy=$(mktemp -d "${TMPDIR:-/tmp}/wine-restart.XXXXXX")
export WINEPREFIX=$copy WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$copy"
}
trap cleanup EXIT
# Other tests keep writing to the shared prefix's temporary directories; their
# contents are not copied, and files that vanish or change during the copy are
# no fault: tar then exits with 1, which is not a failure here.
{ tar -C "$source_prefix" --exclude='./drive_c/users/*/Temp/*' --ignore-failed-read \
    --warning=no-file-changed --warning=no-file-removed -cf - . 2>/dev/null || [ $? -eq 1 ]; } |
  tar -C "$copy" -xf -
# The copy's registry may still hold deletions queued in the shared prefix;
# they name the shared prefix's C: drive, which in the copy is the copy's, so
# drop them before anything starts.
awk 'skip { skip = /\\$/; next }
     /^"PendingFileRenameOperations"=/ { skip = /\\$/; next }
     { print }' "$source_prefix/system.reg" >"$copy/system.reg"
wineserver -p
"$@"
