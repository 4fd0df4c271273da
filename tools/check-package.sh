#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks it:
# its name, its file list with owners and modes, the stripped program, the
# compressed manual page, the example board and the picture, the hardening
# of the program, the control fields and lintian (no tag at all, pedantic
# and informational ones included). With --install (as root, on a machine
# where no ages is installed) it then installs the package, runs the
# installed /usr/bin/ages on the example board beside the build's own binary
# and compares the two charts byte for byte, tries the packaged board with
# the README's three commands, removes the package and checks that none of
# its files is left. Without the packaging tools the check is skipped (a failure
# where AGES_REQUIRE_TOOLS is set).
#
# check-package.sh [--install] BUILD_DIR
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/tools/missing-tool.sh"

install=0
if [ "${1:-}" = --install ]; then
  install=1
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--install] BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 1

require_tool cpack cmake
require_tool dpkg-deb dpkg
require_tool dpkg-shlibdeps dpkg-dev
require_tool lintian lintian
require_tool readelf binutils
require_tool gzip gzip
# The package is made from a build with Debian's flags (the default preset);
# a Debug or sanitizer build is not one to ship.
if ! grep -qx 'AGES_DEBIAN_BUILD_FLAGS:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "package check: $build is not built with Debian's flags; skipped"
  exit 77
fi

fail() {
  echo "package check: $*" >&2
  exit 1
}

work=$(mktemp -d) || exit 1
installed_by_us=0
cleanup() {
  if [ "$installed_by_us" -eq 1 ] && dpkg-query -W ages >/dev/null 2>&1; then
    dpkg -r ages >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== building the package"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no package version in $build/CPackConfig.cmake"
# A cross build names its machine's architecture; a native one is this machine's.
arch=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$arch" ] || arch=$(dpkg --print-architecture)
# Under the strictest umask, which must not change a mode in the package.
(umask 077 && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$work/out/ages_${version}_${arch}.deb
[ -f "$deb" ] || fail "cpack wrote no $(basename "$deb"): $(ls "$work/out")"
ls "$work/out"/*.deb | grep -vx "$deb" && fail "cpack wrote more than one package"

echo "== the files of $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$work/contents"
# Everything the package holds, no more, owned by root, with the modes of
# packaging/contents (the same list as an install under any prefix).
expected=$(sort -k2 "$source_dir/packaging/contents")
actual=$(awk '{sub(/^\.\//, "", $6); print $1, $6}' "$work/contents" | sort -k2)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual")
  fail "the package does not hold exactly the files and modes of packaging/contents"
fi
awk '$2 != "root/root"' "$work/contents" | grep . && fail "the package holds files not owned by root"

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
root=$work/root
# The packaged files are the sources' own files, unchanged.
while read -r packaged source; do
  cmp -s "$root/$packaged" "$source_dir/$source" || fail "$packaged differs from $source"
done <<'SAME'
usr/share/doc/ages/README.md README.md
usr/share/doc/ages/copyright packaging/copyright
usr/share/doc/ages/examples/ages-nightly.service examples/ages-nightly.service
usr/share/doc/ages/examples/ages-nightly.timer examples/ages-nightly.timer
usr/share/doc/ages/examples/ages-nightly.cron examples/ages-nightly.cron
usr/share/doc/ages/examples/board/ages.cfg examples/ages.cfg
usr/share/doc/ages/docs/chart.png docs/chart.png
usr/share/lintian/overrides/ages packaging/lintian-overrides
SAME
# The board's user base is the one this build generated.
cmp -s "$root/usr/share/doc/ages/examples/board/DATA/USERS.DAT" "$build/package-board/DATA/USERS.DAT" ||
  fail "the packaged board's user base is not the build's"
# Hardened as Debian builds: a position-independent executable, bound at
# once, with read-only relocations and the stack protector; no .comment.
readelf -h "$root/usr/bin/ages" | grep -q 'Type:.*DYN' || fail "usr/bin/ages is no position-independent executable"
readelf -d "$root/usr/bin/ages" | grep -q 'BIND_NOW' || fail "usr/bin/ages is not bound at once (-z now)"
readelf -l "$root/usr/bin/ages" | grep -q 'GNU_RELRO' || fail "usr/bin/ages has no read-only relocations (-z relro)"
# (grep reads to the end: with pipefail an early exit would fail nm's write.)
nm -D "$root/usr/bin/ages" | grep '__stack_chk_fail' >/dev/null || fail "usr/bin/ages has no stack protector"
readelf -S "$root/usr/bin/ages" | grep -q '\.comment' && fail "usr/bin/ages keeps a .comment section"
# Compressed files: gzip -9n, that is no file name (flag bit 3), no time
# stamp (bytes 4 to 7) and the maximum-compression mark 2 (byte 8).
while read -r packaged source; do
  gzip -dc "$root/$packaged" | cmp -s - "$source_dir/$source" || fail "$packaged is not $source"
  header=$(od -An -tu1 -N9 "$root/$packaged" | tr -s ' ' | sed 's/^ //')
  read -r id1 id2 method flags t1 t2 t3 t4 xfl <<<"$header"
  [ "$id1 $id2 $method" = "31 139 8" ] || fail "$packaged is not gzip data"
  [ $((flags & 8)) -eq 0 ] || fail "$packaged keeps a file name"
  [ "$t1$t2$t3$t4" = 0000 ] || fail "$packaged keeps a time stamp"
  [ "$xfl" = 2 ] || fail "$packaged is not compressed at level 9"
done <<'COMPRESSED'
usr/share/man/man1/ages.1.gz docs/ages.1
usr/share/doc/ages/changelog.gz packaging/changelog
COMPRESSED
if readelf -S "$root/usr/bin/ages" | grep -q -e '\.symtab' -e '\.debug_'; then
  fail "usr/bin/ages is not stripped"
fi
head -n 1 "$root/usr/share/doc/ages/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"

echo "== control fields"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Depends | tee "$work/fields"
[ "$(dpkg-deb -f "$deb" Package)" = ages ] || fail "the package is not named ages"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "the architecture is not $arch"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package names no maintainer"
# Run-time dependencies come from the libraries the program links.
dpkg-deb -f "$deb" Depends | grep -q '\blibc6 (>= ' || fail "Depends does not come from the binary"

echo "== lintian"
# Every tag counts, down to the informational and pedantic ones.
lintian -I -E --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' >"$work/lintian"
status=${PIPESTATUS[0]}
cat "$work/lintian"
[ "$status" -eq 0 ] || fail "lintian failed (exit status $status)"
[ ! -s "$work/lintian" ] || fail "lintian reports the tags above"

if [ "$install" -eq 0 ]; then
  echo "package check: $(basename "$deb") is sound"
  exit 0
fi

echo "== installing, running and removing the package"
[ "$(id -u)" -eq 0 ] || fail "--install needs root"
# Never replace or remove an ages the machine already has.
dpkg-query -W ages >/dev/null 2>&1 && fail "a package ages is already installed"
[ -e /usr/bin/ages ] && fail "/usr/bin/ages exists already"
board_users=$build/example-board/DATA/USERS.DAT
[ -f "$board_users" ] || fail "the build made no example board ($board_users)"

installed_by_us=1
dpkg -i "$deb" || fail "dpkg -i failed"
dpkg-query -W -f='${db:Status-Status}\n' ages | grep -qx installed || fail "ages is not installed"
dpkg -L ages >"$work/files" || fail "dpkg -L failed"
[ "$(dpkg -S /usr/bin/ages)" = "ages: /usr/bin/ages" ] || fail "/usr/bin/ages is not the package's"

# run_board NAME BINARY: the example board in a folder of its own, run once.
run_board() {
  mkdir -p "$work/$1/DATA" &&
    cp "$source_dir/examples/ages.cfg" "$work/$1/ages.cfg" &&
    cp "$board_users" "$work/$1/DATA/USERS.DAT" &&
    (cd "$work/$1" && "$2" >output </dev/null) || fail "$2 failed on the example board"
}
# Ages count from the two-digit year: runs in one year give the same chart.
for attempt in 1 2; do
  year=$(date +%y)
  rm -rf "$work/built" "$work/installed"
  run_board built "$build/ages"
  run_board installed /usr/bin/ages
  [ "$(date +%y)" = "$year" ] && break
done
cmp "$work/built/AGES.ANS" "$work/installed/AGES.ANS" ||
  fail "the installed ages wrote another chart than the build's"
cmp "$work/built/output" "$work/installed/output" ||
  fail "the installed ages showed other texts than the build's"
echo "the installed ages wrote the build's chart ($(wc -c <"$work/installed/AGES.ANS") bytes)"

# The packaged board, tried with the README's three commands and nothing
# but the package.
try_commands=$(sed -n '/^    cp -r \/usr\/share\/doc\/ages\/examples\/board /,/^    ages$/p' "$source_dir/README.md")
[ "$(printf '%s\n' "$try_commands" | wc -l)" -eq 3 ] || fail "the README shows no three commands to try the board"
mkdir -p "$work/home" || fail "no home for the board"
(cd "$work/home" && HOME=$work/home sh -e -c "$(printf '%s\n' "$try_commands" | sed 's/^    //')" >"$work/tried.out" </dev/null) ||
  fail "the README's commands did not run the packaged board"
[ -s "$work/home/ages-board/AGES.ANS" ] || fail "the packaged board left no chart"
echo "the README's commands ran the packaged board ($(wc -c <"$work/home/ages-board/AGES.ANS") bytes of chart)"

dpkg -r ages || fail "dpkg -r failed"
installed_by_us=0
status=$(dpkg-query -W -f='${db:Status-Status}' ages 2>/dev/null)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "ages is still $status after removal"
left=0
while read -r path; do
  # Only directories that another package owns may remain.
  if [ -e "$path" ] && ! { [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; }; then
    echo "left after removal: $path"
    left=1
  fi
done <"$work/files"
[ "$left" -eq 0 ] || fail "the removal left files of the package"
echo "package check: $(basename "$deb") installs, runs and removes cleanly"
