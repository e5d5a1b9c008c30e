#!/bin/sh
# Runs a Windows program under wine for the tests, headless: no debug
# output, a wine prefix of its own (made once per build directory, or where
# VELMOX_WINEPREFIX says), and a crash ends the program instead of starting
# wine's debugger.  Its exit status is the program's.
set -e
if [ -z "$VELMOX_WINEPREFIX" ]; then
  VELMOX_WINEPREFIX="${TMPDIR:-/tmp}/velmox-wine-$(id -u)"
fi
# winedbg disabled too: wine falls back on it whatever AeDebug says.
export WINEPREFIX="$VELMOX_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" DISPLAY=
if [ ! -f "$WINEPREFIX/.velmox-ready" ]; then
  mkdir -p "$WINEPREFIX"
  # One prefix made at a time, however many tests start at once.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.velmox-ready" ]; then
    wineboot -i >/dev/null 2>&1 || true
    for key in 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
               'HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'; do
      # No debugger: a crash ends the program, its backtrace unprinted.
      wine reg delete "$key" /v Debugger /f >/dev/null 2>&1 || true
      wine reg add "$key" /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1 || true
    done
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    wineserver -w || true
    touch "$WINEPREFIX/.velmox-ready"
  fi
  exec 9>&-
fi
exec wine "$@"
