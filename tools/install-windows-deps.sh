#!/usr/bin/env bash
# Installs what the Windows builds need on a Debian machine, when it is
# missing: Debian's MinGW-w64 cross compilers for 64-bit and 32-bit
# Windows (the -posix variants, whose C++ library has threads), Wine to
# run their programs, 64-bit (wine64) and 32-bit (wine32 of i386, named
# with its architecture: with armhf as another foreign architecture, a
# plain wine32 may be taken for armhf, which cannot run here), and
# GoogleTest's sources to build the test framework for Windows, and
# unzip and xmllint, which read the Windows packages and their Task
# Scheduler XML. Does
# nothing when everything is already there.
set -euo pipefail
need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
[ -x /usr/lib/wine/wine ] || need+=(wine32:i386)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v unzip >/dev/null || need+=(unzip)
command -v xmllint >/dev/null || need+=(libxml2-utils)
add_i386=no
dpkg --print-foreign-architectures | grep -qx i386 || add_i386=yes
[ ${#need[@]} -gt 0 ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${need[*]} (as root: dpkg --add-architecture i386;" \
    "apt-get update; apt-get install ${need[*]})" >&2
  exit 1
fi
if [ "$add_i386" = yes ]; then
  dpkg --add-architecture i386
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
