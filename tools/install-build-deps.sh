#!/usr/bin/env bash
# Installs what building and testing ages on this machine needs, when it is
# missing, as Debian packages of the machine's own architecture: the
# compilers, CMake and Ninja, GoogleTest and Google Benchmark, the lint
# tools, tmux for the screen tests, valgrind, the manual's checkers (groff
# and mandoc), ansilove for the chart pictures, the Debian packaging tools
# and lintian, systemd-analyze for the nightly units, and libFuzzer for the
# fuzz preset. Does nothing when everything is already there.
#
# It adds no foreign architecture, and it upgrades nothing already
# installed: when a package it needs would pull a newer version of one the
# machine has (say, a C library behind its security updates), it names them
# and stops, and leaves the upgrade to the machine's owner. The cross
# builds' compilers, emulators and libraries come from
# tools/install-cross-deps.sh.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
command -v clang-format >/dev/null || need+=(clang-format)
command -v clang-tidy >/dev/null || need+=(clang-tidy)
command -v tmux >/dev/null || need+=(tmux)
command -v valgrind >/dev/null || need+=(valgrind)
command -v groff >/dev/null || need+=(groff-base)
command -v mandoc >/dev/null || need+=(mandoc)
command -v iconv >/dev/null || need+=(libc-bin)
command -v git >/dev/null || need+=(git)
# The picture test renders charts; the package is built, checked and tried out.
command -v ansilove >/dev/null || need+=(ansilove)
command -v lintian >/dev/null || need+=(lintian)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v systemd-analyze >/dev/null || need+=(systemd)
command -v strip >/dev/null || need+=(binutils)
command -v gzip >/dev/null || need+=(gzip)
command -v xz >/dev/null || need+=(xz-utils)
command -v sha256sum >/dev/null || need+=(coreutils)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
ls /usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-14-dev)
[ ${#need[@]} -gt 0 ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${need[*]} (install them as root:" \
    "apt-get install --no-install-recommends ${need[*]})" >&2
  exit 1
fi
apt-get update -qq
# Installed packages that the install would upgrade ("Inst NAME [OLD] (NEW ...)").
upgrades=$(apt-get install -s --no-install-recommends "${need[@]}" | sed -n 's/^Inst \([^ ]*\) \[.*/\1/p')
if [ -n "$upgrades" ]; then
  echo "installing ${need[*]} would upgrade packages this machine has:" $upgrades >&2
  echo "upgrade them first (apt-get upgrade), then run this again" >&2
  exit 1
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
