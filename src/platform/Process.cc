#include "platform/Process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "support/BreakFlag.h"

namespace ages::platform {

namespace {

void recordBreak(int signal) {
  BreakFlag::raiseRequest(signal);
}

}  // namespace

void installBreakHandlers() {
  struct sigaction action {};
  action.sa_handler = recordBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
  }
  // A reader that goes away (a chart written to a pipe, `ages | head`) must
  // give a failed write, not end the process before its files are closed.
  (void)::signal(SIGPIPE, SIG_IGN);
}

long long monotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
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
