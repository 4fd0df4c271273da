#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/Terminal.h"

namespace ages::platform {

namespace {

constexpr int BreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The asynchronous signals whose default action ends the process.
constexpr int EndingSignals[] = {
    SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGXCPU,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals that report a fault of the program itself, and that another
// process may also send. A sanitizer or a debugger that watches one of them
// has installed its handler before the run starts; that handler is kept.
constexpr int FaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// The faults after which the instruction that caused them runs again when
// the handler returns, and faults again.
bool faultRecursOnReturn(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

// Every handler reaches the run's state through the one object of the
// process that it shares with the run.
void recordBreak(int signal) {
  ProcessTerminal::ofProcess().noteBreakSignal(signal);
}

// Runs with the default action already back (SA_RESETHAND) and the signal
// not blocked (SA_NODEFER): raising it again ends the process by it.
void endAfterRestoringTerminal(int signal) {
  ProcessTerminal::ofProcess().putBackFromSignal();
  (void)::raise(signal);
}

// Runs with the default action already back (SA_RESETHAND). A fault the
// processor raised happens again when the handler returns, now under the
// default action, so the process ends at the faulting instruction itself
// (its core shows where). A signal sent by a process, or a fault that does
// not recur, is raised again (not blocked: SA_NODEFER).
void endFaultAfterRestoringTerminal(int signal, siginfo_t* info, void* /*context*/) {
  ProcessTerminal::ofProcess().putBackFromSignal();
  const bool raisedByProcessor = info != nullptr && info->si_code > 0;
  if (raisedByProcessor && faultRecursOnReturn(signal)) {
    return;
  }
  (void)::raise(signal);
}

// A stop from the keyboard (Ctrl+Z) or another program: the terminal gets
// the settings it had before the run back, then the process stops by the
// default action. Continued, it catches the next stop the same way; what
// it does on the terminal after a continue is up to the run, which learns
// of it from the continue's own event.
void stopAfterRestoringTerminal(int signal) {
  const int error = errno;
  ProcessTerminal::ofProcess().putBackFromSignal();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(signal, &action, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  // Blocked while its handler runs, the stop raised here is taken as soon
  // as it is let through: the process stops at that point.
  (void)::raise(signal);
  (void)::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  action.sa_handler = stopAfterRestoringTerminal;
  (void)::sigaction(signal, &action, nullptr);
  errno = error;
}

// A continue also ends the screen's write under way: a job sent on with
// bg must not finish on the terminal a write begun before its stop.
void recordContinue(int /*signal*/) {
  ProcessTerminal::ofProcess().noteContinue();
}

void recordResize(int /*signal*/) {
  ProcessTerminal::ofProcess().noteEvent(TerminalResized);
}

bool arrivedIgnored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

bool arrivedDefault(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
}

void install(int signal, void (*handler)(int), int flags, const sigset_t& mask) {
  if (arrivedIgnored(signal)) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  action.sa_flags = flags;
  (void)::sigaction(signal, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
  // No handler of a break signal interrupts another one.
  sigset_t breaks;
  sigemptyset(&breaks);
  for (const int signal : BreakSignals) {
    sigaddset(&breaks, signal);
  }
  for (const int signal : BreakSignals) {
    install(signal, recordBreak, 0, breaks);
  }
  sigset_t none;
  sigemptyset(&none);
  for (const int signal : EndingSignals) {
    install(signal, endAfterRestoringTerminal, SA_RESETHAND | SA_NODEFER, none);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    install(signal, endAfterRestoringTerminal, SA_RESETHAND | SA_NODEFER, none);
  }
  for (const int signal : FaultSignals) {
    if (!arrivedDefault(signal)) {
      continue;
    }
    struct sigaction action {};
    action.sa_sigaction = endFaultAfterRestoringTerminal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    (void)::sigaction(signal, &action, nullptr);
  }
  // A stop that arrived ignored (a shell without job control) stays so.
  install(SIGTSTP, stopAfterRestoringTerminal, 0, none);
  // A continue or a resize interrupts nothing: the run takes its event at
  // its next step.
  install(SIGCONT, recordContinue, SA_RESTART, none);
  install(SIGWINCH, recordResize, SA_RESTART, none);
  (void)::signal(SIGPIPE, SIG_IGN);
  (void)::signal(SIGXFSZ, SIG_IGN);
}

void reserveStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    // open() takes the lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      (void)::close(opened);
    }
  }
}

void endProcess(int status) {
  std::exit(status);
}

void endBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  (void)::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace ages::platform
