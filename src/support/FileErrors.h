#pragma once

// The one table that turns what the system answered into the run's error
// number, by the step that was refused: opening ages.cfg, opening the user
// base or the chart, reading ages.cfg or a record, writing out or cutting
// the chart.

#include "platform/Outcomes.h"
#include "support/RunError.h"

namespace ages {

enum class FileStep : std::uint8_t {
  OpenConfig,  // every reason not told apart reads as "File not found"
  Open,        // the user base and the chart file
  ReadConfig,  // a block of ages.cfg, read in sequence
  ReadRecord,  // a record of the user base: positioned, then read
  WriteOut,    // a write-out or the cut of the chart file
};

// The error number for a fault of that step. Faults no row names give
// "File not found" for ages.cfg and "Path/File access error" otherwise.
ErrorNumber errorForFault(FileStep step, platform::IoFault fault) noexcept;

}  // namespace ages
