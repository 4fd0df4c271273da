#pragma once

// The run that the readings of ages.cfg in a test program belong to, and
// the error a reading raised. Nothing here needs more of the host than the
// standard library and the test framework.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>

#include "harness/Raised.h"
#include "support/RunContext.h"
#include "support/RunError.h"

namespace ages::test {

// The longest text a setting line or a formed text may hold.
inline constexpr std::size_t TextLimit = 32767;

// What a RunError carried, or nothing when the call completed.
struct Failure {
  int number = 0;
  NumberedLine line = NumberedLine::None;
};

// The run every reading belongs to: its numbered line and its break
// request carry over from one reading to the next, as in a run.
inline TestRun& readingRun() {
  static TestRun shared;
  return shared;
}

inline RunContext& readingContext() {
  return readingRun().context;
}

inline std::optional<Failure> failureOf(const std::function<void()>& step) {
  if (const std::optional<RunError> error = raisedIn(readingContext(), step)) {
    return Failure{error->number(), error->line()};
  }
  return std::nullopt;
}

// Checks that the step raises the error number, placed in the line.
inline void expectFailure(const std::function<void()>& step, ErrorNumber number,
                          NumberedLine line) {
  const std::optional<Failure> failure = failureOf(step);
  ASSERT_TRUE(failure.has_value()) << "no RunError raised";
  EXPECT_EQ(failure->number, static_cast<int>(number));
  EXPECT_EQ(failure->line, line);
}

}  // namespace ages::test
