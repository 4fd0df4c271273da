#!/usr/bin/env bash
# Installs what the cross builds need on a Debian machine, when it is
# missing: Debian's cross compilers for arm64, armhf and s390x, qemu-user
# to run their programs (started by the build as qemu-<machine>, so no
# binfmt registration is needed), GoogleTest's sources to build the test
# framework for each machine, and the C and C++ run-time libraries of the
# packaged machines (arm64, armhf) as Debian packages of their architecture
# (multiarch): their programs run on those under emulation, as on the
# machine itself, and dpkg-shlibdeps reads them to give the packages their
# dependencies. (s390x runs on its cross compiler's own libraries.) Does
# nothing when everything is already there.
#
# Unlike tools/install-build-deps.sh, which a native build needs alone, this
# adds the foreign architectures arm64 and armhf to dpkg, and a foreign
# library must have the very version of the machine's own: apt may upgrade
# the machine's C and C++ libraries to match. Continuous integration runs it
# after the build's own set-up.
set -euo pipefail
need=()
foreign=()

# Linux: the cross compilers, qemu-user and GoogleTest's sources.
for triple in aarch64-linux-gnu arm-linux-gnueabihf s390x-linux-gnu; do
  command -v "$triple-g++" >/dev/null || need+=("g++-$triple")
done
for qemu in qemu-aarch64 qemu-arm qemu-s390x; do
  command -v "$qemu" >/dev/null || need+=(qemu-user)
done
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# The packaged machines' own C and C++ run-time libraries.
for arch in arm64 armhf; do
  for library in libc6 libstdc++6 libgcc-s1; do
    dpkg-query -W -f='${db:Status-Status}\n' "$library:$arch" 2>/dev/null | grep -qx installed ||
      need+=("$library:$arch")
  done
  dpkg --print-foreign-architectures | grep -qx "$arch" || foreign+=("$arch")
done

# Windows: the MinGW-w64 toolchain and Wine to run its programs join here,
# as further entries of need (and of foreign, for Wine's i386 libraries).

[ ${#need[@]} -gt 0 ] || exit 0
mapfile -t need < <(printf '%s\n' "${need[@]}" | sort -u)
if [ "$(id -u)" -ne 0 ]; then
  steps=""
  for arch in "${foreign[@]}"; do
    steps+="dpkg --add-architecture $arch; "
  done
  echo "missing packages: ${need[*]} (as root: ${steps}apt-get install ${need[*]})" >&2
  exit 1
fi
for arch in "${foreign[@]}"; do
  dpkg --add-architecture "$arch"
done
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
