#!/bin/sh
# Runs a Windows program of the win32 build under Wine, headless and without
# prompts, in a Wine prefix of the build's own. Used as the cross-compiling
# emulator, so ctest runs every Windows test executable through it.
#
#   wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
#
# The prefix is created on first use (wineboot -i, once, under a lock, so
# that tests started in parallel wait for it instead of racing). Mono and
# Gecko are switched off so no installer dialog is ever offered. Set
# QEL_WINEDEBUG (e.g. "err+all") to see Wine's own diagnostics.
set -e
if [ $# -lt 2 ]; then
  echo "usage: $0 PREFIX PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
prefix=$1
shift

WINEPREFIX=$prefix
WINEARCH=win32
WINEDEBUG=${QEL_WINEDEBUG:--all}
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$prefix/.qel-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.qel-ready" ]; then
      if ! wineboot -i >"$prefix.log" 2>&1; then
        echo "wine-run.sh: wineboot -i failed for $prefix (see $prefix.log)" >&2
        exit 1
      fi
      wineserver -w
      touch "$prefix/.qel-ready"
    fi
  ) 9>"$prefix.lock"
fi

exec wine "$@"
