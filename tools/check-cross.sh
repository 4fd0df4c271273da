#!/usr/bin/env bash
# The same bytes on every machine: runs the ages of each cross build (under
# its emulator, as its tests do: qemu-user for another Linux machine, Wine
# for a Windows build's ages.exe) and the native build's ages on the same
# boards, and compares the chart, standard output and exit status of each
# run with the native one's, byte for byte. The boards:
#
#   example     the example board (examples/ages.cfg, the native build's
#               DATA/USERS.DAT); the cross build's own generated user base
#               must be the same file
#   case        ages.cfg names data\users.dat and ages.ans, the folder
#               holds DATA/USERS.DAT and an old AGES.ANS: every name is
#               found by listing a folder of the real file system (on
#               Windows, by the file system's own letter case rules)
#   past-2GiB   a sparse user base of 1400000 records (2.2 GB, past the
#               31-bit offsets) whose last records hold birth years
#
# check-cross.sh NATIVE_BUILD CROSS_BUILD...   (a Linux or a Windows build)
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -lt 2 ]; then
  echo "usage: $0 NATIVE_BUILD CROSS_BUILD..." >&2
  exit 2
fi
native=$(cd "$1" && pwd) || exit 1
shift

fail() {
  echo "cross check: $*" >&2
  exit 1
}

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
example_users=$native/example-board/DATA/USERS.DAT
[ -f "$example_users" ] || fail "the native build made no example board ($example_users)"

# ages.cfg of the example board with lines 2 and 3 replaced.
config_naming() {
  sed -e "2s/^DATA /$1 /" -e "3s/^AGES.ANS /$2 /" "$source_dir/examples/ages.cfg"
}

# One 1567-byte record whose birth date holds the two year bytes.
record() {
  head -c 108 /dev/zero
  printf '\010%s' "01-15-$1"
  head -c $((1567 - 108 - 9)) /dev/zero
}

# make_board KIND DIRECTORY: a fresh board of the kind.
make_board() {
  mkdir -p "$2/DATA" || return 1
  case $1 in
    example)
      cp "$source_dir/examples/ages.cfg" "$2/ages.cfg" && cp "$example_users" "$2/DATA/USERS.DAT" ;;
    case)
      config_naming 'data' 'ages.ans' >"$2/ages.cfg" &&
        cp "$example_users" "$2/DATA/USERS.DAT" &&
        printf 'the old chart\r\n' >"$2/AGES.ANS" ;;
    past-2GiB)
      local records=1400000 users=$2/DATA/USERS.DAT
      cp "$source_dir/examples/ages.cfg" "$2/ages.cfg" &&
        truncate -s $(((records - 5) * 1567)) "$users" &&
        for year in 70 85 99 05 20; do record "$year"; done >>"$users" &&
        [ "$(stat -c %s "$users")" -eq $((records * 1567)) ] ;;
  esac
}

# run_board KIND DIRECTORY COMMAND...: the board made afresh and run once;
# leaves output and status beside the board's files.
run_board() {
  local kind=$1 dir=$2
  shift 2
  rm -rf "$dir"
  make_board "$kind" "$dir" || fail "cannot make the $kind board in $dir"
  (cd "$dir" && "$@" >output 2>errors </dev/null)
  echo $? >"$dir/status"
}

# The chart's file in a board directory: AGES.ANS in whatever case it has.
chart_of() {
  find "$1" -maxdepth 1 -iname ages.ans -print -quit
}

boards=(example case past-2GiB)
machines=()
for build in "$@"; do
  build=$(cd "$build" && pwd) || exit 1
  emulator=$(sed -n 's/^AGES_CROSS_EMULATOR:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' ' ')
  arch=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  program=$build/ages
  windows=$(sed -n 's/^set(CPACK_SYSTEM_NAME "\(win64\|win32\)")$/\1/p' "$build/CPackConfig.cmake")
  if [ -n "$windows" ]; then
    # A Windows build: ages.exe under Wine, in the build's Wine prefix with
    # its wineserver started away from the runs' output files.
    arch=$windows
    program=$build/ages.exe
    prefix=$(sed -n 's/^AGES_WINE_PREFIX:PATH=//p' "$build/CMakeCache.txt")
    sh "$source_dir/cmake/wine-session.sh" "$prefix" "${emulator##* }" ||
      fail "cannot start the Wine session of $build"
  fi
  [ -n "$emulator" ] && [ -n "$arch" ] || fail "$build is not a cross build"
  [ -x "$program" ] || fail "$build has no $(basename "$program")"
  cmp -s "$build/example-board/DATA/USERS.DAT" "$example_users" ||
    fail "$arch generated another example user base than the native build"
  machines+=("$arch")
  echo "$emulator $program" >"$work/$arch.command"
done

# Ages count from the two-digit year: runs in one year give the same chart.
for attempt in 1 2; do
  year=$(date +%y)
  for kind in "${boards[@]}"; do
    run_board "$kind" "$work/native/$kind" "$native/ages" &
    for arch in "${machines[@]}"; do
      read -ra command <"$work/$arch.command"
      run_board "$kind" "$work/$arch/$kind" "${command[@]}" &
    done
  done
  wait
  [ "$(date +%y)" = "$year" ] && break
done

status=0
printf '%-8s %-10s %-6s %12s %10s  %s\n' machine board status chart output "same as amd64"
for kind in "${boards[@]}"; do
  reference=$work/native/$kind
  [ "$(cat "$reference/status")" = 0 ] || {
    cat "$reference/output" "$reference/errors"
    fail "the native run of the $kind board failed"
  }
  for arch in native "${machines[@]}"; do
    shown=$arch
    [ "$arch" != native ] || shown=$(dpkg --print-architecture)
    dir=$work/$arch/$kind
    chart=$(chart_of "$dir")
    same=yes
    if [ "$arch" != native ]; then
      cmp -s "$chart" "$(chart_of "$reference")" || same="NO: chart"
      cmp -s "$dir/output" "$reference/output" || same="NO: standard output"
      cmp -s "$dir/status" "$reference/status" || same="NO: exit status"
      cmp -s "$dir/errors" "$reference/errors" || same="NO: standard error"
    fi
    printf '%-8s %-10s %-6s %12s %10s  %s\n' "$shown" "$kind" "$(cat "$dir/status")" \
      "$(stat -c %s "$chart")" "$(stat -c %s "$dir/output")" "$same"
    [ "$same" = yes ] || status=1
  done
  # The old chart of the case board is replaced under its own name.
  [ "$kind" != case ] || [ "$(basename "$(chart_of "$reference")")" = AGES.ANS ] ||
    fail "the case board's chart is not AGES.ANS"
done
[ "$status" -eq 0 ] || fail "a cross build wrote other bytes than the native build"
echo "cross check: ${machines[*]} wrote the native build's bytes on every board"
