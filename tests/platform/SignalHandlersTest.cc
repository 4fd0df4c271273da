// Which handlers the run installs for the signals of the program's own
// faults, and what a break signal does to a write that waits, looked at in
// a child process so the test program keeps its own handlers and state.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "platform/Process.h"
#include "platform/posix/Terminal.h"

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

// In a child: a write to a full pipe that nobody reads, with a break
// signal before it begins or while it waits. Exits 0 when the write ended
// by the break and the pipe blocks again afterwards, 1 when not, 2 when
// the check could not be made.
int breakEndsWriteInChild(bool signalFirst) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    installSignalHandlers();
    int ends[2];
    if (::pipe(ends) != 0 || ::fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
      ::_exit(2);
    }
    const char fill[4096] = {};
    while (::write(ends[1], fill, sizeof fill) > 0) {
    }
    if (::fcntl(ends[1], F_SETFL, 0) != 0) {
      ::_exit(2);
    }
    ProcessTerminal& terminal = ProcessTerminal::ofProcess();
    // A write that never ends is the failure: the child is ended then.
    (void)::alarm(5);
    if (signalFirst) {
      (void)::raise(SIGINT);
    }
    // Otherwise the signal goes to the thread that writes, as the break
    // key's does in a run of one thread.
    const pthread_t writer = ::pthread_self();
    std::thread breaker([writer, signalFirst] {
      if (!signalFirst) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)::pthread_kill(writer, SIGINT);
      }
    });
    const TransferResult written =
        terminal.writeToStream(ends[1], "x", std::chrono::milliseconds(0));
    breaker.join();
    const int flags = ::fcntl(ends[1], F_GETFL);
    const bool ended =
        written.endedByBreak && written.count == 0 && terminal.breakRequests().load() == SIGINT;
    ::_exit(ended && flags >= 0 && (flags & O_NONBLOCK) == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return 2;
  }
  return WEXITSTATUS(status);
}

TEST(SignalHandlers, ABreakEndsABlockedStreamWriteAndTheStreamBlocksAgainAfter) {
  // The signal comes while the write waits for room: the handler stops the
  // descriptor blocking.
  EXPECT_EQ(breakEndsWriteInChild(false), 0);
  // It came before the write began: the writer does so itself.
  EXPECT_EQ(breakEndsWriteInChild(true), 0);
}

}  // namespace
}  // namespace ages::platform
