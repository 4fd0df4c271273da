#pragma once

// Signals and the end of the process.

namespace ages::platform {

// Installs the break handlers: SIGINT, SIGTERM and SIGHUP only record a
// break request (BreakFlag) and the interrupted call restarts. SIGPIPE is
// ignored, so a vanished reader is a failed write.
void installBreakHandlers();

// A monotonic clock in nanoseconds, for pacing screen updates.
long long monotonicNanoseconds();

[[noreturn]] void endProcess(int status);

// Restores the signal's default action and raises it, so the process ends
// the way the signal would have ended it.
[[noreturn]] void endBySignal(int signal);

}  // namespace ages::platform
