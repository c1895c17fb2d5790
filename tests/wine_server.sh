#!/bin/sh
# Starts or stops the wine server that the Windows tests share, in the wine
# prefix named by WINEPREFIX. Usage: wine_server.sh start|stop WINE WINESERVER
#
# The server and wine's own background processes (services.exe and the
# like), when a test's wine process starts them, inherit that test's output
# and keep it open while they live, so ctest would wait for them. They are
# started here instead, with their output going nowhere, and stay until
# stopped (or ten idle minutes at most).
set -eu
wine=$2
wineserver=$3
case $1 in
  start)
    mkdir -p "$TMPDIR"
    # A server left from an earlier run, or one still shutting down, goes
    # first.
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    mkdir -p "$WINEPREFIX"
    "$wineserver" -p600 </dev/null >/dev/null 2>&1
    # The first start creates the prefix: wine's slow first run.
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$wineserver" -k || true
    ;;
esac
