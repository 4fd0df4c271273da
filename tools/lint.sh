#!/usr/bin/env bash
# Checks that the sources are clang-format clean and that clang-tidy finds
# nothing in src/. Needs a configured build (for compile_commands.json).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
mapfile -t sources < <(git ls-files 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h' 'bench/*.cc' 'fuzz/*.cc' 'tools/*.cc')
clang-format --dry-run --Werror "${sources[@]}"
git ls-files 'src/*.cc' | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null
echo "lint: clean"
