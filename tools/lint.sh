#!/usr/bin/env bash
# Checks that the sources are clang-format clean and that clang-tidy finds
# nothing in src/, tests/, bench/, fuzz/ and tools/. Needs a configured build
# (for compile_commands.json). Every finding is shown; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
mapfile -t sources < <(git ls-files 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h' 'bench/*.cc' 'fuzz/*.cc' 'tools/*.cc')
clang-format --dry-run --Werror "${sources[@]}"

# Only the translation units: headers are checked through the files that
# include them (HeaderFilterRegex in .clang-tidy).
mapfile -t units < <(git ls-files 'src/*.cc' 'tests/*.cc' 'bench/*.cc' 'fuzz/*.cc' 'tools/*.cc')
# The Windows system's sources (the windows/ folders) compile only for
# Windows: a Windows build (build/win64, build/win32) checks them alone,
# clang told the MinGW-w64 target and its C++ headers; any other build
# checks the rest.
tidy_args=()
triple=$(sed -n 's/^AGES_WINDOWS_TRIPLE:INTERNAL=//p' "$build/CMakeCache.txt")
if [[ -n $triple ]]; then
  mapfile -t units < <(printf '%s\n' "${units[@]}" | grep '/windows/')
  gcc_dir=$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")
  tidy_args=(--extra-arg=--target="$triple" --extra-arg=-nostdinc++
    --extra-arg=-isystem"$gcc_dir/include/c++" --extra-arg=-isystem"$gcc_dir/include/c++/$triple"
    --extra-arg=-isystem"/usr/$triple/include")
else
  mapfile -t units < <(printf '%s\n' "${units[@]}" | grep -v '/windows/')
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
printf '%s\n' "${units[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet "${tidy_args[@]}" >"$report" 2>&1 || status=$?
# clang-tidy counts the warnings of every unit on stderr, including those of
# system headers it suppresses; those counts are noise, the findings are not.
grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$report" || true
if [[ $status -ne 0 ]] || grep -Eq '(warning|error): ' "$report"; then
  echo "lint: clang-tidy found $(grep -Ec '(warning|error): ' "$report") finding(s)" >&2
  exit 1
fi
echo "lint: clean"
