#!/usr/bin/env bash
# real_restart.sh QUEUE_EXE
#
# One real restart of Wine. Runs under scripts/with-fresh-prefix.sh, in a
# private copy of the test prefix with a wineserver of its own, since a
# restart carries out every deletion queued in its prefix. QUEUE_EXE queues
# two folders of files, one through MoveFileExA and one through WinInit.Ini;
# after `wineboot -r` the files are gone, and so is the folder queued through
# MoveFileExA. A third folder is left for removal at the next logon.
set -euo pipefail
queue_exe=$1
work=$WINEPREFIX/drive_c/restart-test

fail() {
  echo "real_restart: $*" >&2
  exit 1
}

# Starting the session carries out what the copy may still hold queued; done
# first, so that nothing but the restart below acts on what is queued next.
wine wineboot >/dev/null 2>&1
mkdir -p "$work"
wine "$queue_exe" 'C:\restart-test\' || fail "queueing failed"
for item in queued/one.txt queued/two.txt wininit/one.txt wininit/two.txt logon/one.txt; do
  [ -f "$work/$item" ] || fail "$item missing before the restart"
done

wine wineboot -r >/dev/null 2>&1

for item in queued/one.txt queued/two.txt queued wininit/one.txt wininit/two.txt; do
  [ ! -e "$work/$item" ] || fail "$item still there after the restart"
done
# Wine deletes the files that WinInit.Ini lists but not the directories: the
# folder, queued last, stays behind.
[ -d "$work/wininit" ] ||
  fail "the wininit folder is gone too: Wine now removes folders listed in WinInit.Ini"
# Wine carries out no per-user RunOnce entry (wineboot runs only the
# machine's): the folder stays and so does its entry, until a Wine that does
# removes both.
run_once='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'
[ -f "$work/logon/one.txt" ] ||
  fail "the logon folder's file is gone after the restart: queued with the restart's deletions," \
    "or Wine now carries out per-user RunOnce entries"
wine reg query "$run_once" /v logon 2>/dev/null | grep -q 'rd /s /q "C:\\restart-test\\logon"' ||
  fail "the logon folder stayed, but its RunOnce entry is gone"
