#pragma once

// What a call in a unit test raised, and the context a component is run in.

#include <atomic>
#include <optional>

#include "platform/HostSystem.h"
#include "support/RunContext.h"
#include "support/RunError.h"

namespace ages::test {

// The real system, for components tested on real files and terminals.
inline platform::HostSystem& hostSystem() {
  static platform::HostSystem system;
  return system;
}

// A run's context with a break request of its own: setting `breaks` asks
// the components checking this context for a break.
struct TestRun {
  TestRun() = default;
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  std::atomic<int> breaks{0};
  RunContext context{breaks};
};

// The error a call raises, placed in the numbered line the context is in
// when it arrives (as the run places it); nothing when the call returns.
template <typename Call>
std::optional<RunError> raisedIn(const RunContext& context, Call&& call) {
  try {
    call();
  } catch (const RunError& error) {
    return context.asReported(error);
  }
  return std::nullopt;
}

// The error number a call raises, or 0 when it returns.
template <typename Call>
int raisedNumber(Call&& call) {
  try {
    call();
  } catch (const RunError& error) {
    return error.number();
  }
  return 0;
}

}  // namespace ages::test
