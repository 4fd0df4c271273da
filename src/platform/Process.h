#pragma once

// Signals and the end of the process.

namespace ages::platform {

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// no file the run opens can take the place of a standard stream and receive
// the progress texts or a report.
void reserveStandardStreams();

// Installs the signal handlers of a run:
// - SIGINT, SIGTERM and SIGHUP only record a break request (the one of
//   ProcessTerminal, which PosixSystem::breakRequests hands to the run) and
//   end a write to standard output or the terminal that is blocked; an
//   interrupted system call is not restarted. A break signal that arrived
//   ignored (nohup, a background job of a shell without job control) stays
//   ignored.
// - The other signals that would end the process and can be caught put the
//   terminal's settings back first, then end the process by that signal
//   with its default action. One that arrived ignored stays ignored.
// - So do the signals of the program's own faults (SIGABRT, SIGSEGV,
//   SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), but only where no handler is
//   installed yet: a sanitizer's or a debugger's handler is left in place.
// - SIGTSTP (Ctrl+Z) puts the terminal's settings back first, then stops
//   the process by the default action; one that arrived ignored stays so.
//   SIGCONT and SIGWINCH only record a terminal event (TerminalEvent) for
//   the run to take: it sets its own settings again and paints its screen
//   again where it is in the foreground.
// - SIGPIPE and SIGXFSZ are ignored, so a vanished reader or a file-size
//   limit is a failed write that the run reports, not the end of the
//   process before its files are closed.
void installSignalHandlers();

[[noreturn]] void endProcess(int status);

// Restores the signal's default action and raises it, so the process ends
// the way the signal would have ended it.
[[noreturn]] void endBySignal(int signal);

}  // namespace ages::platform
