#include "platform/posix/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>

#include "platform/posix/Files.h"

namespace ages::platform {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<unsigned>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<long long>::is_always_lock_free, "set from a signal handler");

// How long one wait for room on a full descriptor lasts before the break
// moment is looked at again.
constexpr int WaitStepMilliseconds = 100;

JobStanding standingOn(int fd) noexcept {
  // Only the controlling terminal has a foreground group to be told.
  const pid_t foreground = ::tcgetpgrp(fd);
  if (foreground < 0) {
    return JobStanding::Outside;
  }
  return foreground == ::getpgrp() ? JobStanding::Foreground : JobStanding::Background;
}

// Holds off the signals given for as long as it lives; async-signal-safe.
// - A stop from the keyboard (SIGTSTP) and the stop of a background job
//   that changes the terminal (SIGTTOU), held while where the process
//   stands is looked at and the settings changed: no stop, and no move to
//   the background, in between.
// - The stop of a background job that writes to a terminal set to "stty
//   tostop" (SIGTTOU), held while it writes: the system then lets the
//   write through instead of stopping the job. Whether a background job
//   writes at all is decided before; a stop from the keyboard still stops
//   a write that waits for room.
class SignalsHeld {
 public:
  SignalsHeld(std::initializer_list<int> signals) noexcept {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : signals) {
      sigaddset(&held, signal);
    }
    held_ = ::sigprocmask(SIG_BLOCK, &held, &before_) == 0;
  }
  ~SignalsHeld() {
    if (held_) {
      (void)::sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_{};
  bool held_ = false;
};

// Whether the two descriptors are open on one terminal device.
bool sameTerminal(int first, int second) noexcept {
  struct stat one {};
  struct stat other {};
  return first >= 0 && second >= 0 && ::fstat(first, &one) == 0 && ::fstat(second, &other) == 0 &&
         S_ISCHR(one.st_mode) && S_ISCHR(other.st_mode) && one.st_rdev == other.st_rdev;
}

// The monotonic clock in nanoseconds; async-signal-safe.
long long monotonicNanoseconds() noexcept {
  timespec now{};
  (void)::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

bool standardInputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

bool standardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

JobStanding jobStandingOn(int fd) {
  return standingOn(fd);
}

int openControllingTerminal() {
  return ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

std::optional<TerminalSize> terminalSize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return TerminalSize{.rows = size.ws_row, .columns = size.ws_col};
}

TypedBytes readTypedBytes(std::span<char> buffer, std::chrono::milliseconds wait) {
  pollfd key{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&key, 1, static_cast<int>(wait.count()));
  if (ready < 0) {
    return {0, errno == EINTR ? TypedBytes::Interrupted : TypedBytes::InputGone};
  }
  if (ready == 0) {
    return {0, TypedBytes::NothingInTime};
  }
  const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
  if (got <= 0) {
    return {0, TypedBytes::InputGone};
  }
  return {static_cast<std::size_t>(got), TypedBytes::Arrived};
}

namespace {

// Constant-initialised, so a signal that comes before main finds it ready.
constinit ProcessTerminal processTerminal;

}  // namespace

ProcessTerminal& ProcessTerminal::ofProcess() noexcept {
  return processTerminal;
}

void ProcessTerminal::WriteUnderWay::stopBlocking() noexcept {
  const int fd = fd_.load();
  if (fd < 0 || flagsBefore_.load() >= 0) {
    return;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
    int none = -1;
    (void)flagsBefore_.compare_exchange_strong(none, flags);
  }
}

void ProcessTerminal::WriteUnderWay::end(int fd) noexcept {
  // No handler changes the flags once the descriptor is given up.
  fd_.store(-1);
  if (const int flags = flagsBefore_.exchange(-1); flags >= 0) {
    (void)::fcntl(fd, F_SETFL, flags);
  }
}

TransferResult ProcessTerminal::writeToStream(int fd, std::string_view bytes,
                                              std::chrono::milliseconds waitAfterBreak) {
  return writeThrough(fd, fd, bytes, waitAfterBreak);
}

int ProcessTerminal::deadEnd() {
  if (deadEnd_.load() < 0) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      ::close(ends[0]);
      deadEnd_.store(ends[1]);
    }
  }
  return deadEnd_.load();
}

StreamWrite ProcessTerminal::writeWhileInFront(int fd, std::string_view bytes,
                                               std::chrono::milliseconds waitAfterBreak) {
  StreamWrite answer{.count = 0, .finished = false, .heldBack = false};
  // The write's own descriptor on the same open terminal: a continue from
  // now on points it at the dead end. So the one look at where the process
  // stands below, after it is set, and the write after that, cannot miss a
  // stop: a stop before the look is seen by it, and one after it leaves
  // the write nothing but the dead end, even inside the system's write.
  const int own = deadEnd() >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
  if (own < 0) {
    return answer;
  }
  screenWriteEnded_.store(false);
  screenWrite_.store(own);
  if (standingOn(fd) == JobStanding::Background) {
    answer.heldBack = true;
  } else {
    answer.count = writeThrough(fd, own, bytes, waitAfterBreak).count;
  }
  // Given up before it is closed, so no handler points a closed number at
  // the dead end.
  screenWrite_.store(-1);
  ::close(own);
  if (screenWriteEnded_.exchange(false)) {
    answer.heldBack = true;
  }
  answer.finished = !answer.heldBack && answer.count == bytes.size();
  return answer;
}

void ProcessTerminal::noteContinue() noexcept {
  const int error = errno;
  const int own = screenWrite_.load();
  const int deadEnd = deadEnd_.load();
  if (own >= 0 && deadEnd >= 0 && ::dup2(deadEnd, own) == own) {
    screenWriteEnded_.store(true);
  }
  events_.fetch_or(TerminalContinued);
  errno = error;
}

TransferResult ProcessTerminal::writeThrough(int flagsFd, int writeFd, std::string_view bytes,
                                             std::chrono::milliseconds waitAfterBreak) {
  TransferResult result;
  if (flagsFd < 0 || writeFd < 0) {
    result.fault = IoFault::Refused;
    result.errorCode = EBADF;
    return result;
  }
  const long long waitNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(waitAfterBreak).count();
  const SignalsHeld held{SIGTTOU};
  writing_.begin(flagsFd);
  while (result.count < bytes.size()) {
    const long long breakAt = breakAt_.load();
    if (breakAt != 0) {
      // From a break on no write may block: a full descriptor is waited on
      // only as long as the caller allows.
      writing_.stopBlocking();
    }
    const ssize_t stored =
        ::write(writeFd, bytes.data() + result.count, bytes.size() - result.count);
    if (stored > 0) {
      result.count += static_cast<std::size_t>(stored);
      continue;
    }
    if (stored < 0 && errno == EINTR) {
      continue;
    }
    if (stored < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full descriptor: its reader is late, not gone. Before a break it
      // is waited on in steps; after one only until the caller's time runs out.
      int wait = WaitStepMilliseconds;
      if (breakAt != 0) {
        const long long left = breakAt + waitNanoseconds - monotonicNanoseconds();
        if (left <= 0) {
          result.endedByBreak = true;
          break;
        }
        wait = static_cast<int>(left / 1'000'000 + 1);
      }
      pollfd room{writeFd, POLLOUT, 0};
      (void)::poll(&room, 1, wait);
      continue;
    }
    // A write that stores nothing more is a full medium, as for a file.
    result.errorCode = stored < 0 ? errno : 0;
    result.fault = stored < 0 ? faultFromErrno(result.errorCode) : IoFault::NoSpace;
    break;
  }
  writing_.end(flagsFd);
  return result;
}

void ProcessTerminal::noteBreakSignal(int signal) noexcept {
  const int error = errno;
  breakRequests_.store(signal, std::memory_order_relaxed);
  long long none = 0;
  (void)breakAt_.compare_exchange_strong(none, monotonicNanoseconds());
  // A write that has not reached the system yet would block once it does:
  // its descriptor stops blocking, so the write returns at once, until the
  // writer puts the flags back.
  writing_.stopBlocking();
  errno = error;
}

void ProcessTerminal::turnEchoOff(int fd) {
  // While the key prompt reads keys its own settings are on the terminal,
  // echo off among them; they are not the settings from before.
  if (screen_.fd.load() >= 0 || prompt_.fd.load() >= 0) {
    return;
  }
  const SignalsHeld held{SIGTSTP, SIGTTOU};
  if (standingOn(fd) == JobStanding::Background) {
    return;
  }
  termios before{};
  if (::tcgetattr(fd, &before) != 0) {
    return;
  }
  // A descriptor of its own: the screen may close its one before the end.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) {
    return;
  }
  screen_.before = before;
  screen_.own = before;
  screen_.own.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  // The handlers use a slot only once its descriptor is set.
  screen_.fd.store(own);
  screen_.applied.store(true);
  (void)::tcsetattr(own, TCSANOW, &screen_.own);
}

int ProcessTerminal::giveUp(Slot& slot) noexcept {
  // The slot is given up first: a continue from now on no longer sets its
  // settings again.
  const int fd = slot.fd.exchange(-1);
  if (fd < 0) {
    return fd;
  }
  // Moved to the background without a stop the run could catch, it leaves
  // the settings to the job in front.
  const SignalsHeld held{SIGTSTP, SIGTTOU};
  if (slot.applied.exchange(false) && standingOn(fd) != JobStanding::Background) {
    (void)::tcsetattr(fd, TCSANOW, &slot.before);
  }
  return fd;
}

void ProcessTerminal::restore() {
  endKeyInput();
  // The screen's descriptor is its own, made when its echo went off.
  if (const int fd = giveUp(screen_); fd >= 0) {
    ::close(fd);
  }
}

void ProcessTerminal::putBackFromSignal() noexcept {
  // Where the run's own settings are on a terminal they are put back even
  // when the process is no longer in front: a shell takes its terminal back
  // as soon as the job's other processes (a script that started the run)
  // have stopped, and it must not be left with them.
  // On the screen's terminal the prompt's settings from before are the
  // screen's own: only the screen's from before are put back, in one step,
  // so a shell that finds the job stopped never finds settings between the
  // two.
  const SignalsHeld held{SIGTSTP, SIGTTOU};
  const bool screenApplied = screen_.fd.load() >= 0 && screen_.applied.exchange(false);
  const bool promptApplied = prompt_.fd.load() >= 0 && prompt_.applied.exchange(false);
  if (promptApplied && !(screenApplied && promptOnScreenTerminal_.load())) {
    (void)::tcsetattr(prompt_.fd.load(), TCSANOW, &prompt_.before);
  }
  if (screenApplied) {
    (void)::tcsetattr(screen_.fd.load(), TCSANOW, &screen_.before);
  }
}

void ProcessTerminal::setAgain(Slot& slot) noexcept {
  const int fd = slot.fd.load();
  if (fd < 0 || slot.applied.load()) {
    return;
  }
  // A background job's terminal belongs to the job in front, whose
  // settings it holds.
  const SignalsHeld held{SIGTSTP, SIGTTOU};
  if (!slot.applied.load() && standingOn(fd) != JobStanding::Background) {
    slot.applied.store(true);
    (void)::tcsetattr(fd, TCSANOW, &slot.own);
  }
}

unsigned ProcessTerminal::takeEvents() {
  const unsigned events = events_.exchange(0);
  // A stop put the settings from before back; the run's own come back in
  // the order they were first set.
  setAgain(screen_);
  setAgain(prompt_);
  return events;
}

bool ProcessTerminal::startKeyInput(bool breakKeyIsAKey) {
  termios before{};
  if (prompt_.fd.load() >= 0 || ::tcgetattr(STDIN_FILENO, &before) != 0) {
    return false;
  }
  termios keys = before;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  if (breakKeyIsAKey) {
    keys.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  prompt_.before = before;
  prompt_.own = keys;
  promptOnScreenTerminal_.store(sameTerminal(screen_.fd.load(), STDIN_FILENO));
  const SignalsHeld held{SIGTSTP, SIGTTOU};
  prompt_.fd.store(STDIN_FILENO);
  if (standingOn(STDIN_FILENO) == JobStanding::Background) {
    return false;
  }
  prompt_.applied.store(true);
  // TCSAFLUSH discards the keys typed so far in the same step, so no key
  // typed after the change is lost.
  return ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &keys) == 0;
}

void ProcessTerminal::endKeyInput() {
  (void)giveUp(prompt_);
}

}  // namespace ages::platform
