#pragma once

// Standard output, the terminal and the keyboard of the real system,
// behind PosixSystem.

#include <atomic>
#include <string_view>

namespace ages::platform {

bool standardInputIsTerminal();
bool standardOutputIsTerminal();

// Whether the descriptor is a terminal whose foreground process group is
// this process's group. A background job must neither draw on the terminal
// nor change its settings nor read from it.
bool isForegroundTerminal(int fd);
bool standardInputIsInForeground();

// Whether the descriptor is this process's controlling terminal while the
// process is a background job of it.
bool isTerminalOfBackgroundJob(int fd);

// Writes the bytes to standard output (see writeIgnoringErrors).
void writeStandardOutput(std::string_view bytes);

// The process's controlling terminal opened for writing, or -1 when it has none.
int openControllingTerminal();

// Writes the bytes to a descriptor (the terminal, or a redirected standard
// output) in one write call, continued only when the system stores fewer,
// ignoring every error. A descriptor that is full and set not to block is
// waited on. Once a break signal has arrived nothing waits any more: a
// write blocked at that moment ends, and what cannot be written at once is
// dropped, so a stalled reader never holds the run.
void writeIgnoringErrors(int fd, std::string_view bytes);

// Turns the terminal's echo off (line editing and the signal keys stay as
// they are), keeping its settings from before so that restoreTerminal can
// put them back. Only the first call for the run does anything.
void turnEchoOff(int fd);

// Puts back every setting the run changed on a terminal. Safe to call
// several times.
void restoreTerminal();

// Discards typed input, then waits for one key on standard input without
// echo and takes all the bytes that key sends; the terminal's settings are
// restored on every path. A pending break request (SIGTERM, SIGHUP) also
// ends the wait; Ctrl+C is a key here.
void discardKeysAndWaitForKey(const std::atomic<int>& breakRequests);

// For the signal handlers only; both are async-signal-safe.
// Records that a break signal arrived and ends a write to standard output or
// the terminal that is blocked at this moment.
void noteBreakSignal() noexcept;
// Puts back the terminal's settings from before the run.
void restoreTerminalFromSignal() noexcept;

}  // namespace ages::platform
