#!/usr/bin/env bash
# wine-session.sh start|stop PREFIX
#
# Boots a throwaway 32-bit Wine prefix once and keeps one wineserver running
# for the tests: without a persistent server every Wine start pays for a new
# session, and ctest may hang. Starting a session counts as a restart, so it
# carries out whatever deletions were queued before.
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

case $action in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot -i >/dev/null 2>&1
      wineserver -w
      # Windows close at once instead of waiting for a window manager.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
      wineserver -w
    fi
    # Fails when a server already runs for the prefix, which is as good.
    wineserver -p 2>/dev/null || true
    wine wineboot >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac
