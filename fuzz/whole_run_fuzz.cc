// Runs the whole job on an arbitrary ages.cfg and users.dat: the first two
// bytes (little-endian) give the length of ages.cfg, which follows; the rest
// is users.dat. Each input runs in this process on a fresh memory system,
// without a terminal; then the outcome is checked (tests/faults/WholeRun.h
// says what must hold). Any breach aborts, so the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/faults/WholeRun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = ages::wholerun::runAndCheck(ages::wholerun::splitInput(data, size));
  if (!problem.empty()) {
    (void)std::fprintf(stderr, "whole_run_fuzz: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
