#include "run/KeyPress.h"

#include <array>
#include <span>

#include "support/JobControl.h"

namespace ages {

namespace {

constexpr unsigned char Escape = 0x1b;

// A control sequence longer than this is no key; the rest of it is left.
constexpr int LongestSequence = 32;

// How long one wait for the first byte of a key lasts before the prompt
// looks again at the break request, the terminal events and where the
// process stands.
constexpr std::chrono::milliseconds KeyWaitStep{100};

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

// The bytes of one key as they are taken.
class KeyBytes {
 public:
  KeyBytes(unsigned char first, const NextTypedByte& next) : next_(next) { put(first); }

  // Takes the next byte into the key; false when none came in time.
  bool take(unsigned char& byte) {
    const std::optional<unsigned char> got = next_(KeyByteWait);
    if (!got) {
      return false;
    }
    byte = *got;
    put(byte);
    return true;
  }
  std::string done() { return std::move(bytes_); }

 private:
  void put(unsigned char byte) { bytes_ += static_cast<char>(byte); }

  const NextTypedByte& next_;
  std::string bytes_;
};

// The continuation bytes of a UTF-8 letter whose lead byte was read. A
// byte that is no continuation ends the letter; it was typed as a key of
// its own and is lost with this one, as a broken letter is.
void takeLetter(KeyBytes& key, unsigned char lead) {
  unsigned char byte = 0;
  for (int missing = continuationBytes(lead); missing > 0; --missing) {
    if (!key.take(byte) || !isContinuation(byte)) {
      return;
    }
  }
}

// The rest of a control sequence after "ESC [": parameter and intermediate
// bytes up to the final byte, 0x40 to 0x7E. The console's function keys
// send "ESC [ [" and one letter.
void takeControlSequence(KeyBytes& key) {
  unsigned char byte = 0;
  for (int length = 0; length < LongestSequence; ++length) {
    if (!key.take(byte)) {
      return;
    }
    if (byte == '[' && length == 0) {
      (void)key.take(byte);
      return;
    }
    if (byte >= 0x40 && byte <= 0x7e) {
      return;
    }
  }
}

// The next byte from standard input, waited for at most `wait`; a signal
// that is no break request does not end the wait.
std::optional<unsigned char> nextByteOf(platform::System& system, std::chrono::milliseconds wait) {
  std::array<char, 1> byte{};
  for (;;) {
    const platform::TypedBytes typed = system.readTypedBytes(byte, wait);
    if (typed.outcome == platform::TypedBytes::Arrived) {
      return static_cast<unsigned char>(byte[0]);
    }
    if (typed.outcome != platform::TypedBytes::Interrupted ||
        system.breakRequests().load(std::memory_order_relaxed) != 0) {
      return std::nullopt;
    }
  }
}

// Puts back the key input's settings however the wait ends.
class KeyInputStarted {
 public:
  explicit KeyInputStarted(platform::System& system)
      : system_(system), ready_(system.startKeyInput(platform::System::BreakKey::IsAKey)) {}
  ~KeyInputStarted() { system_.endKeyInput(); }
  KeyInputStarted(const KeyInputStarted&) = delete;
  KeyInputStarted& operator=(const KeyInputStarted&) = delete;

  bool ready() const noexcept { return ready_; }

 private:
  platform::System& system_;
  bool ready_;
};

}  // namespace

std::string takeRestOfKey(unsigned char first, const NextTypedByte& next) {
  KeyBytes key(first, next);
  if (first != Escape) {
    takeLetter(key, first);
    return key.done();
  }
  unsigned char second = 0;
  if (!key.take(second)) {
    return key.done();  // the Escape key alone
  }
  if (second == '[') {
    takeControlSequence(key);
  } else if (second == 'O') {
    unsigned char last = 0;
    (void)key.take(last);
  } else {
    takeLetter(key, second);
  }
  return key.done();
}

void waitForKeyPress(platform::System& system, const std::function<void()>& onTerminalEvent) {
  const KeyInputStarted input(system);
  if (!input.ready()) {
    return;
  }
  const NextTypedByte next = [&system](std::chrono::milliseconds wait) {
    return nextByteOf(system, wait);
  };
  platform::JobStanding standing = platform::JobStanding::Foreground;
  while (system.breakRequests().load(std::memory_order_relaxed) == 0) {
    const platform::JobStanding before = standing;
    standing = system.standardInputStanding();
    if (system.terminalEvents().load() != 0 || jobControl::cameToFront(before, standing)) {
      onTerminalEvent();
    }
    if (!jobControl::readsKeys(standing)) {
      // A key typed now is for the job in front; the wait goes on once
      // this process is in the foreground again.
      system.pause(jobControl::BackgroundLooksAgainAfter);
      continue;
    }
    std::array<char, 1> first{};
    const platform::TypedBytes typed = system.readTypedBytes(first, KeyWaitStep);
    if (typed.outcome == platform::TypedBytes::InputGone) {
      return;
    }
    if (typed.outcome == platform::TypedBytes::Arrived) {
      (void)takeRestOfKey(static_cast<unsigned char>(first[0]), next);
      return;
    }
  }
}

}  // namespace ages
