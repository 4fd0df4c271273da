#!/bin/sh
# `cmake --install` to /usr/local (in a staging folder, through DESTDIR)
# puts under usr/local exactly the files the package puts under usr, with
# the same modes, whatever the umask of the one who installs: the install
# rules that make the package serve every other prefix as well.
#
# install-prefix.sh BUILD_DIR CONTENTS_LIST
build=$1
contents=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
if ! output=$(umask 077 && DESTDIR="$work/stage" cmake --install "$build" --prefix /usr/local 2>&1); then
  printf 'cmake --install failed:\n%s\n' "$output"
  exit 1
fi
# The list of packaging/contents, moved from usr/ to usr/local/.
expected=$( (
  echo "drwxr-xr-x usr/local/"
  sed 's# usr/# usr/local/#' "$contents" | grep -v ' usr/local/$'
) | sort -k2)
actual=$(cd "$work/stage" && find usr/local -mindepth 0 | sort | while read -r path; do
  if [ -d "$path" ]; then
    printf '%s %s/\n' "$(stat -c %A "$path")" "$path"
  else
    printf '%s %s\n' "$(stat -c %A "$path")" "$path"
  fi
done | sort -k2)
if [ "$actual" != "$expected" ]; then
  echo "cmake --install --prefix /usr/local did not install the package's files:"
  printf '%s\n' "$expected" >"$work/expected"
  printf '%s\n' "$actual" >"$work/actual"
  diff "$work/expected" "$work/actual"
  exit 1
fi
if [ ! -x "$work/stage/usr/local/bin/ages" ]; then
  echo "usr/local/bin/ages is not executable"
  exit 1
fi
# A prefix that exists keeps its folders' own modes, as Debian's group-
# writable /usr/local does: only the folders the install creates are set.
mkdir -p "$work/existing/usr/local/bin" && chmod 2775 "$work/existing/usr/local" "$work/existing/usr/local/bin"
if ! output=$(umask 077 && DESTDIR="$work/existing" cmake --install "$build" --prefix /usr/local 2>&1); then
  printf 'cmake --install into an existing prefix failed:\n%s\n' "$output"
  exit 1
fi
for folder in usr/local usr/local/bin usr/local/share usr/local/share/doc/ages; do
  mode=$(stat -c %a "$work/existing/$folder")
  case $folder in
    usr/local | usr/local/bin) expected_mode=2775 ;;
    *) expected_mode=755 ;;
  esac
  if [ "$mode" != "$expected_mode" ]; then
    echo "after an install into an existing prefix, $folder has the mode $mode, not $expected_mode"
    exit 1
  fi
done
echo "cmake --install --prefix /usr/local installs the package's files"
