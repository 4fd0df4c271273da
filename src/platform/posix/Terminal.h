#pragma once

// Standard output, the terminal and the keyboard of the real system,
// behind PosixSystem. The echo, the key prompt's settings, the terminal
// events and the state of a blocked write are process-wide: a signal
// handler must reach them, so every caller in the process shares them.

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

#include "platform/Outcomes.h"

namespace ages::platform {

// isatty of descriptors 0 and 1: false for a closed stream as for a file.
bool standardInputIsTerminal();
bool standardOutputIsTerminal();

// Where the process stands on the terminal at the descriptor: in its
// foreground process group, a background job of it, or outside its job
// control (not the controlling terminal, or no terminal). A background job
// must neither draw on the terminal nor change its settings nor read from it.
JobStanding jobStandingOn(int fd);
bool standardInputIsInForeground();

// The process's controlling terminal opened for writing, or -1 when it has none.
int openControllingTerminal();

// Writes the bytes to a stream's descriptor (the terminal, standard output,
// standard error, a device, a FIFO) in one write call, continued only when
// the system stores fewer. A descriptor that is full and set not to block is
// waited on. Once a break signal has arrived nothing waits longer than
// waitAfterBreak, counted from the signal: a write blocked at that moment
// ends (endedByBreak), so a stalled reader never holds the run. A failed
// write is its fault; one that stores nothing more is NoSpace.
TransferResult writeToStream(int fd, std::string_view bytes,
                             std::chrono::milliseconds waitAfterBreak);

// Turns the terminal's echo off (line editing and the signal keys stay as
// they are), keeping its settings from before so that restoreTerminal can
// put them back. Once the settings are kept every later call of the run
// does nothing (the kept settings are the only record of the echo), and a
// call while the process is a background job of the terminal does nothing.
void turnEchoOff(int fd);

// Puts back every setting the run changed on a terminal, where the process
// is not a background job of it: the terminal then belongs to the job in
// front, whose settings it holds. Safe to call several times.
void restoreTerminal();

// The events of the process's terminal (TerminalEvent bits), set by the
// signal handlers and read by the run with one load.
std::atomic<unsigned>& terminalEventsOfProcess() noexcept;

// Takes the pending terminal events, and sets the run's own settings again
// on each terminal it changed where a stop put the settings from before
// back, unless the process is a background job of it (echo off; at the key
// prompt, one key without Enter).
unsigned takeTerminalEvents();

// Discards typed input, then waits for one key on standard input without
// echo and takes all the bytes that key sends; the terminal's settings are
// restored on every path. A pending break request (SIGTERM, SIGHUP) also
// ends the wait; Ctrl+C is a key here. A terminal event during the wait
// calls onTerminalEvent, which takes it; while the process is a background
// job of the terminal the wait reads nothing and changes no setting.
void discardKeysAndWaitForKey(const std::atomic<int>& breakRequests,
                              const std::function<void()>& onTerminalEvent);

// For the signal handlers only; all are async-signal-safe.
// Records that a break signal arrived and ends a write to a stream (standard
// output, the terminal, a chart device) that is blocked at this moment.
void noteBreakSignal() noexcept;
// Puts back the terminal's settings from before the run, where the process
// is not a background job of the terminal.
void restoreTerminalFromSignal() noexcept;
// Records a terminal event (TerminalEvent bits) for the run to take.
void noteTerminalEvent(unsigned event) noexcept;

}  // namespace ages::platform
