#include "platform/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"
#include "support/BreakFlag.h"

namespace ages::platform {

void writeIgnoringErrors(int fd, std::string_view bytes) {
  // The same continued write as for files; what it answers is not wanted.
  (void)writeAll(fd, std::span<const char>(bytes.data(), bytes.size()));
}

bool standardInputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

bool standardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

void writeStandardOutput(std::string_view bytes) {
  writeIgnoringErrors(STDOUT_FILENO, bytes);
}

int openControllingTerminal() {
  const int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  return fd;
}

void closeTerminal(int fd) {
  if (fd >= 0) {
    ::close(fd);
  }
}

void discardKeysAndWaitForKey() {
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    return;
  }
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    // Waits in short steps, so that a break request recorded meanwhile ends
    // the wait: the handlers restart an interrupted read.
    constexpr int kStepMilliseconds = 100;
    for (;;) {
      if (BreakFlag::pending()) {
        break;
      }
      pollfd key{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&key, 1, kStepMilliseconds);
      if (ready < 0 && errno != EINTR) {
        break;
      }
      if (ready > 0) {
        char byte = 0;
        (void)::read(STDIN_FILENO, &byte, 1);
        break;
      }
    }
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace ages::platform
