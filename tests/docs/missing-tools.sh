#!/bin/sh
# Each check that needs a tool, run on a PATH that lacks that tool: it is
# skipped (exit status 77) unless AGES_REQUIRE_TOOLS is set to anything but
# 0, and then it fails (exit status 1) and names the tool. The manual lint
# without mandoc passes on groff's word alone, unless AGES_REQUIRE_TOOLS is
# set.
#
# missing-tools.sh AGES_BINARY TEST_DOCS_BINARY SOURCE_DIR BUILD_DIR
ages=$1
test_docs=$2
source_dir=$3
build_dir=$4
sh=$(command -v sh)
bash=$(command -v bash)

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

# path_without TOOL: a folder of links to every command on the PATH but TOOL.
path_without() {
  bin=$work/without-$1
  mkdir -p "$bin"
  old_ifs=$IFS
  IFS=:
  for directory in $PATH; do
    for command in "$directory"/*; do
      name=${command##*/}
      if [ "$name" != "$1" ] && [ -x "$command" ] && [ ! -e "$bin/$name" ]; then
        ln -s "$command" "$bin/$name"
      fi
    done
  done
  IFS=$old_ifs
  echo "$bin"
}

# check NAME TOOL COMMAND...: the three settings of AGES_REQUIRE_TOOLS.
# Without the tool and not required, the check ends with $unrequired (77,
# skipped, unless the caller sets it otherwise).
check() {
  name=$1
  tool=$2
  shift 2
  not_required=${unrequired:-77}
  bin=$(path_without "$tool")
  for setting in unset 0 1; do
    if [ "$setting" = unset ]; then
      output=$(env -u AGES_REQUIRE_TOOLS PATH="$bin" "$@" 2>&1)
    else
      output=$(env AGES_REQUIRE_TOOLS="$setting" PATH="$bin" "$@" 2>&1)
    fi
    status=$?
    expected=$not_required
    [ "$setting" = 1 ] && expected=1
    if [ "$status" -ne "$expected" ]; then
      printf '%s without %s, AGES_REQUIRE_TOOLS %s: exit status %s, not %s:\n%s\n' \
        "$name" "$tool" "$setting" "$status" "$expected" "$output"
      failed=1
    elif ! printf '%s\n' "$output" | grep -q "$tool"; then
      printf '%s without %s, AGES_REQUIRE_TOOLS %s: the output does not name %s:\n%s\n' \
        "$name" "$tool" "$setting" "$tool" "$output"
      failed=1
    fi
  done
}

check "the chart pictures" ansilove "$test_docs" --gtest_filter='ChartRender.*'
check "the manual lint" groff "$sh" "$source_dir/tests/docs/lint-manual.sh" "$source_dir/docs/ages.1"
unrequired=0
check "the manual lint" mandoc "$sh" "$source_dir/tests/docs/lint-manual.sh" "$source_dir/docs/ages.1"
unrequired=
check "the nightly units" systemd-analyze \
  "$sh" "$source_dir/tests/docs/verify-units.sh" "$ages" "$source_dir/examples" "$source_dir/docs/ages.1"
check "the package check" lintian "$bash" "$source_dir/tools/check-package.sh" "$build_dir"

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "every check without its tool skips, or fails where AGES_REQUIRE_TOOLS is set"
