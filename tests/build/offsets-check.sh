#!/bin/sh
# A 32-bit build (armhf) configures with 64-bit file offsets and time, and
# one whose flags undo either stops at configuration with the reason. Needs
# the armhf cross compiler (skipped without it, or failed where
# AGES_REQUIRE_TOOLS is set).
#
# offsets-check.sh SOURCE_DIR
source_dir=$1
. "$source_dir/tools/missing-tool.sh"
require_tool arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf
require_tool qemu-arm qemu-user

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
# configure NAME FLAGS: a configuration of the armhf build without tests.
configure() {
  cmake -S "$source_dir" -B "$work/$1" -G Ninja \
    --toolchain "$source_dir/cmake/toolchains/arm-linux-gnueabihf.cmake" \
    -DAGES_TESTS=OFF -DAGES_BENCH=OFF "-DCMAKE_CXX_FLAGS=$2" >"$work/$1.log" 2>&1
}
status=0
configure as-set "" || { cat "$work/as-set.log"; echo "the armhf build does not configure"; status=1; }
for undone in _FILE_OFFSET_BITS _TIME_BITS; do
  if configure "$undone" "-U$undone"; then
    echo "an armhf build with -U$undone configures"
    status=1
  elif ! grep -q "does not give 64-bit off_t, ino_t and time_t" "$work/$undone.log"; then
    cat "$work/$undone.log"
    echo "an armhf build with -U$undone stops without the reason"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "the armhf build has 64-bit offsets and time, and stops without them"
exit "$status"
