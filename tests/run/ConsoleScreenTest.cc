// What the screen finds at its start in a process whose standard output
// and controlling terminal are arranged by the test: a pseudo-terminal, a
// pipe with or without a controlling terminal, in a forked child. The
// screen on the memory system is ConsoleScreenMemoryTest.cc.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/Raised.h"
#include "run/ConsoleScreen.h"

namespace ages {
namespace {

// What detect decides in a child process whose standard output and
// controlling terminal are arranged by the test.
struct Detected {
  bool outputOpen = false;
  bool outputIsTerminal = false;
  bool ownsTerminal = false;
  platform::JobStanding standing = platform::JobStanding::Background;
};

enum class Arrangement { OutputIsPty, OutputIsPipeWithPty, OutputIsPipeWithoutTerminal };

Detected detectIn(Arrangement arrangement) {
  int result[2];
  if (::pipe(result) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(result[0]);
    ::setsid();
    if (arrangement != Arrangement::OutputIsPipeWithoutTerminal) {
      const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::_exit(3);
      }
      // Opened without O_NOCTTY by a session leader: it becomes the
      // controlling terminal.
      const int slave = ::open(::ptsname(master), O_RDWR);
      if (slave < 0) {
        ::_exit(4);
      }
      if (arrangement == Arrangement::OutputIsPty) {
        ::dup2(slave, STDOUT_FILENO);
      }
    }
    if (arrangement != Arrangement::OutputIsPty) {
      int sink[2];
      if (::pipe(sink) != 0) {
        ::_exit(5);
      }
      ::dup2(sink[1], STDOUT_FILENO);
    }
    const ScreenSetup setup = ConsoleScreen::detect(test::hostSystem());
    const Detected found{setup.output.isOpen(), setup.outputIsTerminal, setup.ownTerminal.isOpen(),
                         setup.standing};
    const ssize_t put = ::write(result[1], &found, sizeof found);
    ::_exit(put == static_cast<ssize_t>(sizeof found) ? 0 : 6);
  }
  ::close(result[1]);
  Detected found;
  const ssize_t got = ::read(result[0], &found, sizeof found);
  ::close(result[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof found));
  return found;
}

TEST(Detect, StandardOutputOnATerminalIsTheScreen) {
  const Detected found = detectIn(Arrangement::OutputIsPty);
  EXPECT_TRUE(found.outputOpen);
  EXPECT_TRUE(found.outputIsTerminal);
  EXPECT_FALSE(found.ownsTerminal);
  EXPECT_EQ(found.standing, platform::JobStanding::Foreground);
}

TEST(Detect, RedirectedOutputUsesTheControllingTerminalForTheScreen) {
  const Detected found = detectIn(Arrangement::OutputIsPipeWithPty);
  EXPECT_TRUE(found.outputOpen);
  EXPECT_FALSE(found.outputIsTerminal);
  EXPECT_TRUE(found.ownsTerminal);
  EXPECT_EQ(found.standing, platform::JobStanding::Foreground);
}

TEST(Detect, WithoutAnyTerminalOnlyTheModelRemains) {
  const Detected found = detectIn(Arrangement::OutputIsPipeWithoutTerminal);
  EXPECT_TRUE(found.outputOpen);
  EXPECT_FALSE(found.outputIsTerminal);
  EXPECT_FALSE(found.ownsTerminal);
  EXPECT_EQ(found.standing, platform::JobStanding::Outside);
}

}  // namespace
}  // namespace ages
