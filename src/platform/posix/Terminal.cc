#include "platform/posix/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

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

// Holds off a stop from the keyboard (SIGTSTP) and the stop of a background
// job that changes the terminal (SIGTTOU) for as long as it lives: where the
// process stands is looked at and the settings changed with no stop, and no
// move to the background, in between. Async-signal-safe.
class StopsHeld {
 public:
  StopsHeld() noexcept {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTSTP);
    sigaddset(&stops, SIGTTOU);
    held_ = ::sigprocmask(SIG_BLOCK, &stops, &before_) == 0;
  }
  ~StopsHeld() {
    if (held_) {
      (void)::sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
  }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  sigset_t before_{};
  bool held_ = false;
};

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
  TransferResult result;
  if (fd < 0) {
    result.fault = IoFault::Refused;
    result.errorCode = EBADF;
    return result;
  }
  const long long waitNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(waitAfterBreak).count();
  writing_.begin(fd);
  while (result.count < bytes.size()) {
    const long long breakAt = breakAt_.load();
    if (breakAt != 0) {
      // From a break on no write may block: a full descriptor is waited on
      // only as long as the caller allows.
      writing_.stopBlocking();
    }
    const ssize_t stored = ::write(fd, bytes.data() + result.count, bytes.size() - result.count);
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
      pollfd room{fd, POLLOUT, 0};
      (void)::poll(&room, 1, wait);
      continue;
    }
    // A write that stores nothing more is a full medium, as for a file.
    result.errorCode = stored < 0 ? errno : 0;
    result.fault = stored < 0 ? faultFromErrno(result.errorCode) : IoFault::NoSpace;
    break;
  }
  writing_.end(fd);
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
  if (screen_.fd.load() >= 0) {
    return;
  }
  const StopsHeld held;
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
  const StopsHeld held;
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
  for (Slot* const slot : {&prompt_, &screen_}) {
    const int fd = slot->fd.load();
    if (fd < 0) {
      continue;
    }
    const StopsHeld held;
    if (slot->applied.exchange(false)) {
      (void)::tcsetattr(fd, TCSANOW, &slot->before);
    }
  }
}

void ProcessTerminal::setAgain(Slot& slot) noexcept {
  const int fd = slot.fd.load();
  if (fd < 0 || slot.applied.load()) {
    return;
  }
  // A background job's terminal belongs to the job in front, whose
  // settings it holds.
  const StopsHeld held;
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
  const StopsHeld held;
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
