#!/usr/bin/env bash
# Two builds of the same commit give the same package, byte for byte: the
# Debian package of the default build, or with --preset win64 or win32 the
# ZIP of that Windows build.
# Clones the commit twice, into folders of different names and depths,
# builds each with the default preset (under different umasks, at different
# times), makes each package and compares their SHA-256 checksums. The
# package's file dates come from the commit (cmake/PackageDate.cmake), its
# paths from the build flags' -ffile-prefix-map. Without git or the Debian
# packaging tools the check is skipped (a failure where AGES_REQUIRE_TOOLS
# is set).
#
# check-reproducible.sh [--preset PRESET] [COMMIT]   (default, HEAD)
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/tools/missing-tool.sh"
preset=default
if [ "${1:-}" = --preset ]; then
  preset=${2:-}
  shift 2
fi
case $preset in
  default) generator=DEB suffix=deb ;;
  win64 | win32) generator=ZIP suffix=zip ;;
  *) echo "check-reproducible.sh: no package for the preset \"$preset\"" >&2; exit 2 ;;
esac
require_tool git git
require_tool cpack cmake
[ "$generator" != DEB ] || require_tool dpkg-shlibdeps dpkg-dev
[ "$generator" != ZIP ] || require_tool zipinfo unzip
require_tool sha256sum coreutils

commit=$(git -C "$source_dir" rev-parse --verify "${1:-HEAD}^{commit}") || exit 2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

fail() {
  echo "reproducible package check: $*" >&2
  exit 1
}

# build FOLDER UMASK: the commit cloned into FOLDER, built and packaged; the
# package's path on standard output.
build() {
  local clone=$1
  mkdir -p "$(dirname "$clone")" || return 1
  git clone -q --no-local --no-checkout "$source_dir" "$clone" &&
    git -C "$clone" checkout -q --detach "$commit" || return 1
  (
    umask "$2"
    cd "$clone" &&
      cmake --preset "$preset" -DAGES_TESTS=OFF -DAGES_BENCH=OFF &&
      cmake --build --preset "$preset" &&
      cpack --config "build/$preset/CPackConfig.cmake" -G "$generator" -B "$clone/package"
  ) >"$clone.log" 2>&1 || {
    tail -n 20 "$clone.log" >&2
    return 1
  }
  ls "$clone"/package/*."$suffix"
}

echo "== two builds of $commit ($preset)"
first=$(build "$work/one/ages" 022) || fail "the first build failed"
# A second apart at least, so that a date taken from the clock would differ.
sleep 1
second=$(build "$work/two/another/place/ages-again" 077) || fail "the second build failed"
[ "$(basename "$first")" = "$(basename "$second")" ] ||
  fail "the builds named their packages $(basename "$first") and $(basename "$second")"
sum_first=$(sha256sum <"$first" | cut -d' ' -f1)
sum_second=$(sha256sum <"$second" | cut -d' ' -f1)
echo "$sum_first  first build, $(basename "$first")"
echo "$sum_second  second build, $(basename "$second")"
if [ "$sum_first" != "$sum_second" ]; then
  # What differs, to mend it: the members, then the files inside.
  cmp "$first" "$second"
  if [ "$generator" = DEB ]; then
    diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$second")
  else
    diff <(zipinfo -v "$first") <(zipinfo -v "$second")
  fi
  fail "two builds of one commit gave different packages"
fi
echo "reproducible package check: both builds gave the same package"
