// Which handlers the run installs for the signals of the program's own
// faults, looked at in a child process so the test program keeps its own.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/Process.h"

namespace ages::platform {
namespace {

void foreignHandler(int /*signal*/) {}

enum class Found { Default, Ignored, Foreign };

struct sigaction actionOf(int signal) {
  struct sigaction current {};
  (void)::sigaction(signal, nullptr, &current);
  return current;
}

// In a child: sets what the run finds for the signal, installs the run's
// handlers, and tells by its exit status whether the signal's handler is
// the one found (0), another one (1), or the check could not be made (2).
int keptInChild(int signal, Found found) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction before {};
    sigemptyset(&before.sa_mask);
    before.sa_handler = found == Found::Default   ? SIG_DFL
                        : found == Found::Ignored ? SIG_IGN
                                                  : foreignHandler;
    if (::sigaction(signal, &before, nullptr) != 0) {
      ::_exit(2);
    }
    installSignalHandlers();
    const struct sigaction after = actionOf(signal);
    const bool same = (after.sa_flags & SA_SIGINFO) == 0 && after.sa_handler == before.sa_handler;
    ::_exit(same ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return 2;
  }
  return WEXITSTATUS(status);
}

TEST(SignalHandlers, AFaultSignalIsTakenOnlyWhereNothingHandlesItYet) {
  for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(::strsignal(signal));
    // Left at its default, it gets the handler that puts the terminal back.
    EXPECT_EQ(keptInChild(signal, Found::Default), 1);
    // A sanitizer's or a debugger's handler stays, and so does an ignore.
    EXPECT_EQ(keptInChild(signal, Found::Foreign), 0);
    EXPECT_EQ(keptInChild(signal, Found::Ignored), 0);
  }
}

TEST(SignalHandlers, ARealFaultStillEndsTheProcessByItsSignal) {
  // A page that may not be touched: writing to it is a fault the processor
  // raises, which the handler must not swallow.
  void* const page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction standard {};
    sigemptyset(&standard.sa_mask);
    standard.sa_handler = SIG_DFL;
    (void)::sigaction(SIGSEGV, &standard, nullptr);
    installSignalHandlers();
    *static_cast<volatile int*>(page) = 1;
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::munmap(page, 4096);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

}  // namespace
}  // namespace ages::platform
