#pragma once

// What one run carries through its components: the numbered line it is in,
// the record it is counting and the break request it answers to.
// Components that open a numbered line or check for a break are handed the
// context.

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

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

  // The record whose birth date is being counted: its number, the user
  // base's full path and the birth date as the record holds it, both of
  // which must outlive the count. A failure the count raises concerns that
  // record.
  void countRecord(std::int32_t number, const std::string& userBasePath,
                   std::string_view birthDate) noexcept {
    counted_ = {number, &userBasePath, birthDate};
  }
  void countDone() noexcept { counted_.number = 0; }

  // The error as the run reports it: placed in the line the run is in, and,
  // when its step could not tell what it concerns, concerning the record
  // being counted.
  RunError asReported(RunError error) const noexcept {
    error.placeInLine(line_);
    if (error.detail().concern.empty() && !error.isBreak() && counted_.number != 0) {
      try {
        error.describe({recordConcern(counted_.number, *counted_.userBasePath) + ", birth date " +
                            quotedText(counted_.birthDate),
                        {}});
      } catch (const std::bad_alloc&) {
        // Without memory the report goes without what it concerns.
      }
    }
    return error;
  }

 private:
  void takeBreak() {
    if (const int signal = takeBreakRequest(); signal != 0) {
      RunError::raiseBreak(signal);
    }
  }

  struct CountedRecord {
    std::int32_t number = 0;  // 0: no record is being counted
    const std::string* userBasePath = nullptr;
    std::string_view birthDate;
  };

  std::atomic<int>& breakRequests_;
  NumberedLine line_ = NumberedLine::None;
  CountedRecord counted_;
};

}  // namespace ages
