#pragma once

// The break request: set from a signal handler at any moment, taken by
// RunError::checkBreak between steps. It holds the number of the signal
// that asked for the break, 0 when none is pending.

#include <atomic>

namespace ages::BreakFlag {

inline std::atomic<int> request{0};
static_assert(std::atomic<int>::is_always_lock_free, "the break flag is set from a signal handler");

// Async-signal-safe: records a break request for the given signal.
inline void raiseRequest(int signal) noexcept {
  request.store(signal, std::memory_order_relaxed);
}

// True when a request is waiting; does not take it.
inline bool pending() noexcept {
  return request.load(std::memory_order_relaxed) != 0;
}

// Takes and clears the pending request in one exchange; 0 when none was.
inline int take() noexcept {
  return request.exchange(0, std::memory_order_relaxed);
}

}  // namespace ages::BreakFlag
