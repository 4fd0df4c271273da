#include "platform/Terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace ages::platform {

namespace {

void writeIgnoringErrors(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t stored = ::write(fd, bytes.data(), bytes.size());
    if (stored < 0 && errno == EINTR) {
      continue;
    }
    if (stored <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(stored));
  }
}

}  // namespace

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

void writeTerminal(int fd, std::string_view bytes) {
  writeIgnoringErrors(fd, bytes);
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
    char key = 0;
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, &key, 1);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      break;
    }
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace ages::platform
