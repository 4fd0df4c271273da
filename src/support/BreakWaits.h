#pragma once

// How long a write to a stream whose reader takes nothing is still waited
// on once a break has been asked for, counted from the break signal. Until
// a break a stream's reader is only late, and is waited on; after one the
// run is ending, and it must end well within a second whoever stalls.

#include <chrono>

namespace ages {

// Standard output, the terminal and standard error: a reader that is slow
// rather than gone still gets "*Break*", the report and the prompt; what
// cannot be written by then is dropped.
inline constexpr std::chrono::milliseconds WaitForReaderAfterBreak{500};

// A chart device or FIFO: not at all. The chart stops at the break anyway
// (its device is sent nothing more), and its reader must not hold back the
// report the break is followed by.
inline constexpr std::chrono::milliseconds WaitForChartReaderAfterBreak{0};

}  // namespace ages
