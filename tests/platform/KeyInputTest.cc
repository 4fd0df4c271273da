// The key input of the real system on a pseudo-terminal that is standard
// input of a child process: the mode it sets and puts back, and the bytes
// it hands over as they arrive.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <span>

#include "platform/posix/PosixSystem.h"

namespace ages::platform {
namespace {

// What the child found, as bits of its exit status.
enum Finding : int {
  KeysMode = 1 << 0,      // no line editing, no echo
  BreakKeyKept = 1 << 1,  // the signal keys still act
  PutBack = 1 << 2,       // the settings from before came back
  BytesInOrder = 1 << 3,  // "ab" handed over one byte at a time, then nothing
};

// Runs the key input in a child whose standard input is its controlling
// terminal (a pseudo-terminal the parent types into); answers its findings,
// or -1 when the child could not be set up.
int keyInputInChild(System::BreakKey breakKey) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      ::_exit(100);
    }
    // Opened by a session leader without O_NOCTTY: the controlling terminal.
    const int slave = ::open(::ptsname(master), O_RDWR);
    if (slave < 0 || ::dup2(slave, STDIN_FILENO) < 0) {
      ::_exit(101);
    }
    // Echo of line ends on as well, which a terminal may have.
    termios before{};
    (void)::tcgetattr(STDIN_FILENO, &before);
    before.c_lflag |= ECHONL;
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &before);
    PosixSystem system;
    int found = 0;
    if (!system.startKeyInput(breakKey)) {
      ::_exit(102);
    }
    termios keys{};
    (void)::tcgetattr(STDIN_FILENO, &keys);
    if ((keys.c_lflag & (ICANON | ECHO | ECHONL)) == 0) {
      found |= KeysMode;
    }
    if ((keys.c_lflag & ISIG) != 0) {
      found |= BreakKeyKept;
    }
    (void)::write(master, "ab", 2);
    std::array<char, 1> byte{};
    const auto wait = std::chrono::milliseconds(500);
    const TypedBytes first = system.readTypedBytes(byte, wait);
    const char a = byte[0];
    const TypedBytes second = system.readTypedBytes(byte, wait);
    const char b = byte[0];
    const TypedBytes none = system.readTypedBytes(byte, std::chrono::milliseconds(20));
    if (first.outcome == TypedBytes::Arrived && first.count == 1 && a == 'a' &&
        second.outcome == TypedBytes::Arrived && b == 'b' &&
        none.outcome == TypedBytes::NothingInTime && none.count == 0) {
      found |= BytesInOrder;
    }
    system.endKeyInput();
    termios after{};
    (void)::tcgetattr(STDIN_FILENO, &after);
    if (after.c_lflag == before.c_lflag && after.c_cc[VMIN] == before.c_cc[VMIN]) {
      found |= PutBack;
    }
    ::_exit(found);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) >= 100) {
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST(KeyInput, TheBreakKeyIsAKeyOnlyWhenAskedAndTheSettingsComeBack) {
  EXPECT_EQ(keyInputInChild(System::BreakKey::IsAKey), KeysMode | PutBack | BytesInOrder);
  EXPECT_EQ(keyInputInChild(System::BreakKey::Breaks),
            KeysMode | BreakKeyKept | PutBack | BytesInOrder);
}

}  // namespace
}  // namespace ages::platform
