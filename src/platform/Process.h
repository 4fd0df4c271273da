#pragma once

// Signals and the end of the process.

namespace ages::platform {

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// no file the run opens can take the place of a standard stream and receive
// the progress texts or a report.
void reserveStandardStreams();

// Installs the break handlers: SIGINT, SIGTERM and SIGHUP only record a
// break request (BreakFlag) and the interrupted call restarts. SIGPIPE and
// SIGXFSZ are ignored, so a vanished reader or a file-size limit is a failed
// write that the run reports, not the end of the process.
void installBreakHandlers();

[[noreturn]] void endProcess(int status);

// Restores the signal's default action and raises it, so the process ends
// the way the signal would have ended it.
[[noreturn]] void endBySignal(int signal);

}  // namespace ages::platform
