#!/bin/sh
# wine-session.sh PREFIX LOADER: keeps a wineserver of the Wine prefix
# PREFIX running, detached from the caller's streams, then makes the prefix
# with LOADER's wineboot if it is not there yet.
set -eu
prefix=$1
loader=$2
export WINEPREFIX="$prefix" WINEDEBUG=-all
mkdir -p "$prefix"
# -p: the server stays after the last Wine process ends. It puts itself in
# the background; when the prefix has a server already, the call ends at once.
"$(dirname "$loader")/wineserver" -p </dev/null >/dev/null 2>&1 || true
if [ ! -f "$prefix/system.reg" ]; then
  "$loader" wineboot --init </dev/null >/dev/null 2>&1
fi
# The first program of a session starts Wine's services; started here, they
# hold /dev/null rather than the output of the first test (or of CTest's
# listing of a test program's tests, which then never ends).
"$loader" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
