// Runs the whole job on an arbitrary ages.cfg and users.dat: the first two
// bytes (little-endian) give the length of ages.cfg, which follows; the rest
// is users.dat. Each input runs in a forked copy of this process, inside a
// scratch directory made its root, without a terminal; then the outcome is
// checked (tests/faults/WholeRun.h says what must hold). Any breach aborts,
// so the fuzzer keeps the input.
//
// Needs root (for chroot). Run with -rss_limit_mb=0, so that no other thread
// lives when the run is forked.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/faults/WholeRun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ages::wholerun::Sandbox sandbox;
  const std::string problem =
      ages::wholerun::runAndCheck(sandbox, ages::wholerun::splitInput(data, size));
  if (problem == "sandbox") {
    std::fprintf(stderr, "whole_run_fuzz: cannot enter a scratch root (chroot needs root)\n");
    std::exit(2);
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "whole_run_fuzz: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
