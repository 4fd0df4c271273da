#include "platform/posix/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/posix/Files.h"

namespace ages::platform {

namespace {

// Settings of a terminal from before the run changed them, with the
// descriptor to put them back through; -1 while nothing is changed. The
// handlers of the signals that end the process read these, and a signal
// handler can reach no object of the run: so they, and the state of a
// blocked write below, are process-wide statics and atomics.
struct SavedSettings {
  std::atomic<int> fd{-1};
  termios settings{};
  // The run's own settings, set again when the process is continued.
  termios mode{};
  // The run's own settings are on the terminal now, as far as the run
  // knows: set by it, and not put back since.
  std::atomic<bool> applied{false};
};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// The screen's echo, then the key prompt; put back in the reverse order.
enum Slot : std::size_t { ScreenSlot = 0, PromptSlot = 1, SlotCount = 2 };
std::array<SavedSettings, SlotCount> saved;

// The terminal events not taken yet (TerminalEvent bits).
std::atomic<unsigned> terminalEvents{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "set from a signal handler");

// Set by the first break signal and never cleared: from then on a write to
// standard output or the terminal waits for room only as long after that
// signal as its caller allows.
std::atomic<bool> breakArrived{false};
// When the first break signal arrived, on the monotonic clock.
std::atomic<long long> breakArrivedAt{0};
static_assert(std::atomic<long long>::is_always_lock_free, "set from a signal handler");
// The descriptor a write is going to at this moment, -1 between writes.
std::atomic<int> writingFd{-1};
// The file status flags of writingFd before a break signal made it
// non-blocking to end its write, -1 when no signal did.
std::atomic<int> flagsBeforeBreak{-1};

// How long one wait for room on a full descriptor lasts before the break
// flag is looked at again.
constexpr int WaitStepMilliseconds = 100;
// How long the next byte of an unfinished key is waited for. The bytes of
// one key can arrive apart (a slow link, a terminal multiplexer); an Escape
// key alone is only known once this time has passed with nothing after it.
constexpr int KeyByteMilliseconds = 250;
// A control sequence longer than this is no key; the rest of it is left.
constexpr int LongestSequence = 32;

constexpr unsigned char Escape = 0x1b;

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

// Puts a terminal's settings from before back, if the run's own are on it.
// Async-signal-safe.
void putBack(SavedSettings& slot, int fd) noexcept {
  const StopsHeld held;
  if (slot.applied.exchange(false)) {
    (void)::tcsetattr(fd, TCSANOW, &slot.settings);
  }
}

// Sets the run's own settings on a terminal again, unless the process is a
// background job of it, whose settings then belong to the job in front.
void setAgain(SavedSettings& slot, int fd) noexcept {
  if (slot.applied.load()) {
    return;
  }
  const StopsHeld held;
  if (!slot.applied.load() && standingOn(fd) != JobStanding::Background) {
    slot.applied.store(true);
    (void)::tcsetattr(fd, TCSANOW, &slot.mode);
  }
}

// The monotonic clock in nanoseconds; async-signal-safe.
long long monotonicNanoseconds() noexcept {
  timespec now{};
  (void)::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Reads the next byte of a key from standard input, waiting for it at most
// KeyByteMilliseconds; false when none came or a break request is pending.
bool nextKeyByte(const std::atomic<int>& breakRequests, unsigned char& byte) {
  pollfd key{STDIN_FILENO, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&key, 1, KeyByteMilliseconds);
  } while (ready < 0 && errno == EINTR && breakRequests.load(std::memory_order_relaxed) == 0);
  if (ready <= 0) {
    return false;
  }
  return ::read(STDIN_FILENO, &byte, 1) == 1;
}

// The number of continuation bytes a UTF-8 lead byte announces, 0 for any
// other byte.
int continuationBytes(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) {
    return 1;
  }
  if (lead >= 0xe0 && lead <= 0xef) {
    return 2;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    return 3;
  }
  return 0;
}

bool isContinuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

// Takes the continuation bytes of a UTF-8 letter whose lead byte was read.
void takeLetter(const std::atomic<int>& breakRequests, unsigned char lead) {
  unsigned char byte = 0;
  for (int missing = continuationBytes(lead); missing > 0; --missing) {
    if (!nextKeyByte(breakRequests, byte) || !isContinuation(byte)) {
      return;
    }
  }
}

// Takes the rest of a control sequence after "ESC [": parameter and
// intermediate bytes up to the final byte, 0x40 to 0x7E. The console's
// function keys send "ESC [ [" and one letter.
void takeControlSequence(const std::atomic<int>& breakRequests) {
  unsigned char byte = 0;
  for (int length = 0; length < LongestSequence; ++length) {
    if (!nextKeyByte(breakRequests, byte)) {
      return;
    }
    if (byte == '[' && length == 0) {
      (void)nextKeyByte(breakRequests, byte);
      return;
    }
    if (byte >= 0x40 && byte <= 0x7e) {
      return;
    }
  }
}

// Reads the rest of what one key press sends, and nothing of the key after
// it: an arrow or a function key sends an escape sequence, an accented
// letter several UTF-8 bytes, and Alt with a key the Escape byte first. The
// bytes of one key may arrive apart, so an unfinished key is waited for
// until its end; a finished one ends the read at once.
void takeRestOfKey(const std::atomic<int>& breakRequests, unsigned char first) {
  if (first != Escape) {
    takeLetter(breakRequests, first);
    return;
  }
  unsigned char second = 0;
  if (!nextKeyByte(breakRequests, second)) {
    return;  // the Escape key alone
  }
  if (second == '[') {
    takeControlSequence(breakRequests);
  } else if (second == 'O') {
    unsigned char last = 0;
    (void)nextKeyByte(breakRequests, last);
  } else {
    takeLetter(breakRequests, second);
  }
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

bool standardInputIsInForeground() {
  return standingOn(STDIN_FILENO) == JobStanding::Foreground;
}

TransferResult writeToStream(int fd, std::string_view bytes,
                             std::chrono::milliseconds waitAfterBreak) {
  TransferResult result;
  if (fd < 0) {
    result.fault = IoFault::Refused;
    result.errorCode = EBADF;
    return result;
  }
  const long long graceNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(waitAfterBreak).count();
  writingFd.store(fd);
  // The status flags this call changed to stop the descriptor blocking,
  // -1 when it changed none.
  int flagsChanged = -1;
  while (result.count < bytes.size()) {
    const bool afterBreak = breakArrived.load();
    if (afterBreak && flagsChanged < 0) {
      // From a break on no write may block: a full descriptor is waited on
      // only as long as the caller allows.
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0 && (flags & O_NONBLOCK) == 0 &&
          ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
        flagsChanged = flags;
      }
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
      if (afterBreak) {
        const long long graceLeft =
            breakArrivedAt.load() + graceNanoseconds - monotonicNanoseconds();
        if (graceLeft <= 0) {
          result.endedByBreak = true;
          break;
        }
        wait = static_cast<int>(graceLeft / 1'000'000 + 1);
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
  writingFd.store(-1);
  if (flagsChanged >= 0) {
    (void)::fcntl(fd, F_SETFL, flagsChanged);
  }
  if (const int flags = flagsBeforeBreak.exchange(-1); flags >= 0) {
    (void)::fcntl(fd, F_SETFL, flags);
  }
  return result;
}

int openControllingTerminal() {
  const int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  return fd;
}

void turnEchoOff(int fd) {
  SavedSettings& slot = saved[ScreenSlot];
  if (slot.fd.load() >= 0) {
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
  slot.settings = before;
  slot.mode = before;
  slot.mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  // The handlers use a slot only once its descriptor is set.
  slot.fd.store(own);
  slot.applied.store(true);
  (void)::tcsetattr(own, TCSANOW, &slot.mode);
}

void restoreTerminal() {
  for (const std::size_t index : {PromptSlot, ScreenSlot}) {
    SavedSettings& slot = saved[index];
    const int fd = slot.fd.exchange(-1);
    if (fd < 0) {
      continue;
    }
    {
      // Moved to the background without a stop the run could catch, it
      // leaves the settings to the job in front.
      const StopsHeld held;
      if (slot.applied.exchange(false) && standingOn(fd) != JobStanding::Background) {
        (void)::tcsetattr(fd, TCSANOW, &slot.settings);
      }
    }
    if (index == ScreenSlot) {
      ::close(fd);
    }
  }
}

void restoreTerminalFromSignal() noexcept {
  // Where the run's own settings are on a terminal they are put back even
  // when the process is no longer in front: a shell takes its terminal back
  // as soon as the job's other processes (a script that started the run)
  // have stopped, and it must not be left with them.
  for (const std::size_t index : {PromptSlot, ScreenSlot}) {
    const int fd = saved[index].fd.load();
    if (fd >= 0) {
      putBack(saved[index], fd);
    }
  }
}

std::atomic<unsigned>& terminalEventsOfProcess() noexcept {
  return terminalEvents;
}

unsigned takeTerminalEvents() {
  const unsigned events = terminalEvents.exchange(0);
  // A stop put the settings from before back; the run's own come back in
  // the order they were first set.
  for (const std::size_t index : {ScreenSlot, PromptSlot}) {
    const int fd = saved[index].fd.load();
    if (fd >= 0) {
      setAgain(saved[index], fd);
    }
  }
  return events;
}

void noteTerminalEvent(unsigned event) noexcept {
  terminalEvents.fetch_or(event);
}

void noteBreakSignal() noexcept {
  const int error = errno;
  long long none = 0;
  (void)breakArrivedAt.compare_exchange_strong(none, monotonicNanoseconds());
  breakArrived.store(true);
  // A write that has not reached the system yet would block once it does:
  // its descriptor stops blocking, so the write returns at once, until the
  // writer puts the flags back.
  const int fd = writingFd.load();
  if (fd >= 0 && flagsBeforeBreak.load() < 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
      flagsBeforeBreak.store(flags);
    }
  }
  errno = error;
}

void discardKeysAndWaitForKey(const std::atomic<int>& breakRequests,
                              const std::function<void()>& onTerminalEvent) {
  SavedSettings& slot = saved[PromptSlot];
  termios before{};
  if (::tcgetattr(STDIN_FILENO, &before) != 0) {
    return;
  }
  termios raw = before;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  slot.settings = before;
  slot.mode = raw;
  bool waiting = false;
  {
    const StopsHeld held;
    slot.fd.store(STDIN_FILENO);
    if (standingOn(STDIN_FILENO) != JobStanding::Background) {
      slot.applied.store(true);
      // TCSAFLUSH discards the keys typed so far in the same step, so no
      // key typed after the change is lost.
      waiting = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
    }
  }
  // Waits in short steps, so that a break request or a terminal event
  // recorded meanwhile is seen.
  bool inBackground = false;
  while (waiting) {
    if (breakRequests.load(std::memory_order_relaxed) != 0) {
      break;
    }
    const bool wasInBackground = inBackground;
    inBackground = standingOn(STDIN_FILENO) == JobStanding::Background;
    // Brought to the front without a continue (a shell's fg of a running
    // job), it is taken as one.
    if (terminalEvents.load() != 0 || (wasInBackground && !inBackground)) {
      onTerminalEvent();
    }
    if (inBackground) {
      // A key typed now is for the job in front; the wait goes on once
      // this process is in the foreground again.
      (void)::poll(nullptr, 0, WaitStepMilliseconds);
      continue;
    }
    pollfd key{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&key, 1, WaitStepMilliseconds);
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (ready > 0) {
      unsigned char first = 0;
      if (::read(STDIN_FILENO, &first, 1) == 1) {
        takeRestOfKey(breakRequests, first);
      }
      break;
    }
  }
  // The slot is given up first: a continue from now on sets only the
  // screen's settings again.
  slot.fd.store(-1);
  const StopsHeld held;
  if (slot.applied.exchange(false) && standingOn(STDIN_FILENO) != JobStanding::Background) {
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &before);
  }
}

}  // namespace ages::platform
