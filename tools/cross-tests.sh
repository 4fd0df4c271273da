#!/usr/bin/env bash
# Builds the cross builds and runs their test suites under qemu-user, side
# by side: each machine's configure, build and tests (its presets, which
# leave out the tests labelled native-only) in a log of its own, then for
# each machine what ran, what was left out by the label, and the log of a
# machine that failed.
#
# cross-tests.sh [MACHINE...]   (default: arm64 armhf s390x)
set -uo pipefail
cd "$(dirname "$0")/.."
machines=("$@")
[ ${#machines[@]} -gt 0 ] || machines=(arm64 armhf s390x)
# The machine's cores shared out among the suites; emulated tests are
# processor-bound.
jobs=$(($(nproc) / ${#machines[@]}))
[ "$jobs" -ge 2 ] || jobs=2
mkdir -p build

# run_machine MACHINE: configure, build and test, timing each.
run_machine() {
  local machine=$1 start
  start=$SECONDS
  cmake --preset "$machine" && cmake --build --preset "$machine" || return 1
  echo "== $machine: configured and built in $((SECONDS - start)) s"
  start=$SECONDS
  ctest --preset "$machine" -j "$jobs"
  local status=$?
  echo "== $machine: tested in $((SECONDS - start)) s"
  return "$status"
}

pids=()
for machine in "${machines[@]}"; do
  run_machine "$machine" >"build/$machine.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!machines[@]}"; do
  wait "${pids[$i]}" || failed+=("${machines[$i]}")
done

for machine in "${machines[@]}"; do
  echo "== ${machine} (build/${machine}.log)"
  grep -E '^== |tests passed|tests failed out of' "build/$machine.log"
  left=$(cd "build/$machine" 2>/dev/null && ctest -N -L native-only | sed -n 's/^ *Test *#[0-9]*: //p')
  echo "left out by the label native-only: $(echo "$left" | grep -c .)"
  echo "$left" | sed 's/^/  /'
done
for machine in "${failed[@]}"; do
  echo "== ${machine} failed; its log:"
  cat "build/$machine.log"
done
[ ${#failed[@]} -eq 0 ]
