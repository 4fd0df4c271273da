#pragma once

// What one run carries through its components: the numbered line it is in
// and the break request it answers to. Components that open a numbered line
// or check for a break are handed the context.

#include <atomic>

#include "support/RunError.h"

namespace ages {

class RunContext {
 public:
  // The request is set from outside at any moment (a signal handler or a
  // test) and taken here; the context does not own it.
  explicit RunContext(std::atomic<int>& breakRequests) noexcept : breakRequests_(breakRequests) {}

  // Moves the run into the region opened by the given numbered line.
  void enterLine(NumberedLine line) noexcept { line_ = line; }
  NumberedLine line() const noexcept { return line_; }

  // Returns at once when no break request is pending; otherwise takes the
  // request and ends the run with a break. One load on the way through, as
  // it stands between the reads of the walk and the blocks of the chart.
  void checkBreak() {
    if (breakRequests_.load(std::memory_order_relaxed) != 0) [[unlikely]] {
      takeBreak();
    }
  }

  // Takes and clears the pending request in one exchange; 0 when none was.
  int takeBreakRequest() noexcept { return breakRequests_.exchange(0, std::memory_order_relaxed); }

  // The error as the run reports it: placed in the line the run is in.
  RunError placed(RunError error) const noexcept {
    error.placeInLine(line_);
    return error;
  }

 private:
  void takeBreak() {
    if (const int signal = takeBreakRequest(); signal != 0) {
      RunError::raiseBreak(signal);
    }
  }

  std::atomic<int>& breakRequests_;
  NumberedLine line_ = NumberedLine::None;
};

}  // namespace ages
