#!/usr/bin/env bash
# The Windows packages: makes the ZIP of each Windows build, lists it
# (unzip -l) and checks what it holds:
#
# - exactly the members and modes of packaging/windows/contents, in one
#   folder ages-<version>-<win64|win32>, each dated by the last commit;
# - ages.exe a console program for the build's machine that needs no DLL
#   beyond Windows' own (KERNEL32.dll, ADVAPI32.dll, USER32.dll, ntdll.dll
#   and msvcrt.dll, the C run-time every Windows has): no libstdc++,
#   libgcc or winpthread DLL;
# - README.txt and LICENSE.txt UTF-8 after a byte order mark with CR LF
#   line ends, the same texts as README.md and LICENSE; the batch file with
#   CR LF; the Task Scheduler task UTF-16 little-endian after a byte order
#   mark, the same XML as packaging/windows/ages-nightly.xml and
#   well-formed as it stands (xmllint reads its encoding); the manual
#   page as HTML; the example board's user base the build's own;
# - unzipped as a sysop would (ages.exe in C:\ages, the board in C:\BBS of
#   the build's Wine prefix), the batch file runs ages on the board: status
#   0, a chart, and ages.log with the progress texts; with ages.cfg gone,
#   status 53 and the failure's line at the end of ages.log.
#
# check-windows-package.sh WINDOWS_BUILD...
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/tools/missing-tool.sh"
require_tool cpack cmake
require_tool unzip unzip
require_tool zipinfo unzip
require_tool iconv libc-bin
require_tool x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
require_tool xmllint libxml2-utils

if [ $# -lt 1 ]; then
  echo "usage: $0 WINDOWS_BUILD..." >&2
  exit 2
fi
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

fail() {
  echo "Windows package check: $*" >&2
  exit 1
}

# crlf_of FILE: FILE's text with CR LF turned into LF; a failure unless
# FILE holds as many CRs as LFs (every line end CR LF).
crlf_of() {
  [ "$(tr -cd '\n' <"$1" | wc -c)" -eq "$(tr -cd '\r' <"$1" | wc -c)" ] || return 1
  tr -d '\r' <"$1"
}

bom=$'\xef\xbb\xbf'
check_build() {
  local build=$1 name version zip folder
  [ -f "$build/CPackConfig.cmake" ] || fail "$build is no build folder"
  name=$(sed -n 's/^set(CPACK_SYSTEM_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  case $name in
    win64) machine="x86-64" ;;
    win32) machine="i386" ;;
    *) fail "$build is no Windows build" ;;
  esac
  (cd "$build" && cpack -G ZIP) >"$work/$name.cpack" 2>&1 || {
    cat "$work/$name.cpack"
    fail "cpack could not make the $name package"
  }
  zip=$build/ages-$version-$name.zip
  [ -f "$zip" ] || fail "cpack made no $zip"
  echo "== $(basename "$zip")"
  unzip -l "$zip"
  folder=ages-$version-$name

  # The members and their modes; every one in the package's folder.
  zipinfo -1 "$zip" | grep -v "^$folder/" && fail "$zip holds members outside $folder/"
  diff <(sort -k2 "$source_dir/packaging/windows/contents") \
    <(zipinfo "$zip" | awk -v folder="$folder/" 'index($NF, folder) == 1 {
        print $1, substr($NF, length(folder) + 1) }' | sort -k2) ||
    fail "$zip does not hold exactly the members and modes of packaging/windows/contents"
  local commit_time date
  commit_time=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null)
  if [ -n "$commit_time" ]; then
    date=$(date -u -d "@$commit_time" +%Y%m%d.%H%M%S)
    if TZ=UTC zipinfo -T "$zip" | awk -v date="$date" '/^[-d]/ && $7 != date { bad = 1 } END { exit !bad }'; then
      TZ=UTC zipinfo -T "$zip"
      fail "$zip holds members not dated by the last commit ($date)"
    fi
  else
    echo "not a git clone: the members' dates are not compared with a commit's"
  fi

  local unpacked=$work/$name
  mkdir -p "$unpacked" && unzip -q "$zip" -d "$unpacked" || fail "cannot unzip $zip"
  unpacked=$unpacked/$folder
  local program=$unpacked/ages.exe
  file_kind=$(x86_64-w64-mingw32-objdump -f "$program" | sed -n 's/^architecture: \([^,]*\).*/\1/p')
  x86_64-w64-mingw32-objdump -p "$program" >"$work/$name.imports"
  grep -q 'Subsystem.*(Windows CUI)' "$work/$name.imports" || fail "$name's ages.exe is no console program"
  case $name/$file_kind in
    win64/i386:x86-64 | win32/i386) ;;
    *) fail "$name's ages.exe is built for $file_kind" ;;
  esac
  dlls=$(sed -n 's/^\tDLL Name: //p' "$work/$name.imports" | sort -f | tr '\n' ' ')
  echo "ages.exe ($machine) imports: $dlls"
  local dll
  for dll in $dlls; do
    case ${dll,,} in
      kernel32.dll | advapi32.dll | user32.dll | msvcrt.dll | ntdll.dll) ;;
      *) fail "$name's ages.exe needs $dll, which is not Windows' own" ;;
    esac
  done

  local text
  for text in README.txt:README.md LICENSE.txt:LICENSE; do
    local packed=$unpacked/${text%%:*} original=$source_dir/${text#*:}
    [ "$(head -c 3 "$packed")" = "$bom" ] || fail "$name's ${text%%:*} has no UTF-8 byte order mark"
    crlf_of "$packed" | tail -c +4 | cmp -s - "$original" ||
      fail "$name's ${text%%:*} is not ${text#*:} with CR LF line ends"
  done
  crlf_of "$unpacked/examples/ages-nightly.cmd" | cmp -s - "$source_dir/packaging/windows/ages-nightly.cmd" ||
    fail "$name's ages-nightly.cmd is not packaging/windows/ages-nightly.cmd with CR LF line ends"
  [ "$(head -c 2 "$unpacked/examples/ages-nightly.xml" | od -An -tx1 | tr -d ' ')" = fffe ] ||
    fail "$name's ages-nightly.xml has no UTF-16 little-endian byte order mark"
  iconv -f UTF-16LE -t UTF-8 "$unpacked/examples/ages-nightly.xml" | tail -c +4 | tr -d '\r' |
    cmp -s - "$source_dir/packaging/windows/ages-nightly.xml" ||
    fail "$name's ages-nightly.xml is not packaging/windows/ages-nightly.xml in UTF-16 with CR LF"
  xmllint --noout "$unpacked/examples/ages-nightly.xml" || fail "$name's ages-nightly.xml is no well-formed XML"
  grep -q '<title>AGES(1)</title>' "$unpacked/ages.html" || fail "$name's ages.html is not the manual page"
  cmp -s "$unpacked/examples/board/ages.cfg" "$source_dir/examples/ages.cfg" ||
    fail "$name's example board has another ages.cfg"
  cmp -s "$unpacked/examples/board/DATA/USERS.DAT" "$build/package-board/DATA/USERS.DAT" ||
    fail "$name's example board has another user base than the build made"

  run_nightly "$build" "$name" "$unpacked"
  echo "Windows package check: $(basename "$zip") holds what it should, and its nightly run works"
}

# run_nightly BUILD NAME UNPACKED: the unzipped package installed in the
# build's Wine prefix as the README tells (C:\ages, the board in C:\BBS),
# and its batch file run there by Wine's cmd.exe.
run_nightly() {
  local build=$1 name=$2 unpacked=$3 emulator drive
  emulator=$(sed -n 's/^AGES_CROSS_EMULATOR:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' ' ')
  [ -n "$emulator" ] || fail "$build names no Wine to run its programs"
  read -ra wine <<<"$emulator"
  prefix=$(sed -n 's/^AGES_WINE_PREFIX:PATH=//p' "$build/CMakeCache.txt")
  sh "$source_dir/cmake/wine-session.sh" "$prefix" "${wine[-1]}"
  drive=$prefix/drive_c
  rm -rf "$drive/ages" "$drive/BBS"
  mkdir -p "$drive/ages" && cp "$unpacked/ages.exe" "$drive/ages/" &&
    cp -r "$unpacked/examples/board" "$drive/BBS" &&
    cp "$unpacked/examples/ages-nightly.cmd" "$drive/BBS/" || fail "cannot install $name's package in $drive"
  "${wine[@]}" cmd.exe /c 'C:\BBS\ages-nightly.cmd' >"$work/$name.nightly" 2>&1 </dev/null
  local status=$?
  [ "$status" -eq 0 ] || {
    cat "$work/$name.nightly"
    fail "$name's nightly run ended with status $status"
  }
  [ -s "$drive/BBS/AGES.ANS" ] || fail "$name's nightly run wrote no chart"
  grep -q 'Processing User:' "$drive/BBS/ages.log" || fail "$name's ages.log holds no progress texts"
  rm "$drive/BBS/ages.cfg"
  "${wine[@]}" cmd.exe /c 'C:\BBS\ages-nightly.cmd' >"$work/$name.nightly" 2>&1 </dev/null
  status=$?
  [ "$status" -eq 53 ] || fail "$name's nightly run without ages.cfg ended with status $status, not 53"
  grep -q 'ages ended with status 53' "$work/$name.nightly" ||
    fail "$name's batch file did not tell the failure: $(cat "$work/$name.nightly")"
  tail -n 1 "$drive/BBS/ages.log" | grep -q '^ages: File not found: ages.cfg' ||
    fail "$name's ages.log does not end with the failure's line"
  echo "nightly run of the package ($name): status 0 with the chart, 53 without ages.cfg"
  rm -rf "$drive/ages" "$drive/BBS"
}

for build in "$@"; do
  check_build "$(cd "$build" && pwd)" || exit 1
done
