#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/CaseNames.h"
#include "harness/MemorySystem.h"
#include "run/KeyPress.h"

namespace ages {
namespace {

// Typed bytes handed over one at a time, as they arrive; a gap stands for
// a wait in which nothing came.
class TypedInput {
 public:
  explicit TypedInput(std::string_view bytes, std::size_t gapAt = std::string_view::npos)
      : bytes_(bytes), gapAt_(gapAt) {}

  NextTypedByte next() {
    return [this](std::chrono::milliseconds wait) -> std::optional<unsigned char> {
      waits_.push_back(wait);
      if (at_ == gapAt_) {
        gapAt_ = std::string_view::npos;
        return std::nullopt;
      }
      if (at_ >= bytes_.size()) {
        return std::nullopt;
      }
      return static_cast<unsigned char>(bytes_[at_++]);
    };
  }
  // Reads the first byte, then the rest of its key.
  std::string readKey() {
    const auto first = static_cast<unsigned char>(bytes_[at_++]);
    return takeRestOfKey(first, next());
  }
  std::string_view left() const { return bytes_.substr(at_); }
  const std::vector<std::chrono::milliseconds>& waits() const { return waits_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::size_t gapAt_;
  std::vector<std::chrono::milliseconds> waits_;
};

struct KeyCase {
  const char* name;
  std::string_view typed;  // the key, then what is typed after it
  std::string_view key;    // the bytes taken as one key
};
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class OneKeyPress : public ::testing::TestWithParam<KeyCase> {};

TEST_P(OneKeyPress, TakesAllOfItsBytesAndNothingOfTheNextKey) {
  const KeyCase& c = GetParam();
  TypedInput input(c.typed);
  EXPECT_EQ(input.readKey(), c.key);
  EXPECT_EQ(input.left(), c.typed.substr(c.key.size()));
  // Every byte after the first was waited for at most the key's byte wait.
  for (const std::chrono::milliseconds wait : input.waits()) {
    EXPECT_EQ(wait, KeyByteWait);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneKeyPress,
    ::testing::Values(
        KeyCase{"a letter", "ab", "a"}, KeyCase{"Enter", "\rx", "\r"},
        KeyCase{"Ctrl+C", "\x03x", "\x03"}, KeyCase{"Ctrl+Z", "\x1ax", "\x1a"},
        KeyCase{"Escape alone", "\x1b", "\x1b"}, KeyCase{"Up", "\x1b[Aq", "\x1b[A"},
        KeyCase{"Down", "\x1b[Bq", "\x1b[B"}, KeyCase{"Right", "\x1b[C\x1b[D", "\x1b[C"},
        KeyCase{"Left", "\x1b[Dq", "\x1b[D"},
        KeyCase{"Up in application mode", "\x1bOAq", "\x1bOA"}, KeyCase{"F1", "\x1bOPz", "\x1bOP"},
        KeyCase{"F5", "\x1b[15~z", "\x1b[15~"}, KeyCase{"Ctrl+Up", "\x1b[1;5Az", "\x1b[1;5A"},
        KeyCase{"console F1", "\x1b[[Az", "\x1b[[A"}, KeyCase{"Alt+x", "\x1bxy", "\x1bx"},
        KeyCase{"e acute",
                "\xc3\xa9"
                "e",
                "\xc3\xa9"},
        KeyCase{"euro sign", "\xe2\x82\xac!", "\xe2\x82\xac"},
        KeyCase{"four-byte letter", "\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80"},
        KeyCase{"Alt+e acute",
                "\x1b\xc3\xa9"
                "e",
                "\x1b\xc3\xa9"},
        // A lead byte cut short takes the byte that is no continuation.
        KeyCase{"a broken letter",
                "\xc3"
                "ab",
                "\xc3"
                "a"},
        KeyCase{"a byte above the letters", "\xffz", "\xff"}),
    test::PrintedCaseName());

TEST(OneKeyPress, AControlSequenceOverLongIsCutAfterThirtyTwoBytes) {
  const std::string typed = "\x1b[" + std::string(40, '1') + "A";
  TypedInput input(typed);
  EXPECT_EQ(input.readKey(), "\x1b[" + std::string(32, '1'));
  EXPECT_EQ(input.left(), std::string(8, '1') + "A");
}

TEST(OneKeyPress, AnUnfinishedKeyEndsWhenItsNextByteDoesNotCome) {
  // The Escape of Alt+x, then nothing in time: the Escape key alone, and
  // the x is a key of its own.
  TypedInput alone("\x1bx", 1);
  EXPECT_EQ(alone.readKey(), "\x1b");
  EXPECT_EQ(alone.left(), "x");
  // An arrow whose final byte is late is the bytes that came.
  TypedInput late("\x1b[A", 2);
  EXPECT_EQ(late.readKey(), "\x1b[");
  EXPECT_EQ(late.left(), "A");
}

// The wait at the prompt, on the memory system's standard input.
class KeyWait : public ::testing::Test {
 protected:
  KeyWait() { system_.setStandardStreamsAreTerminals(true, true); }

  void wait() {
    waitForKeyPress(system_, [this] {
      ++paintsAgain_;
      (void)system_.takeTerminalEvents();
    });
  }

  test::MemorySystem system_;
  int paintsAgain_ = 0;
};

TEST_F(KeyWait, TakesOneKeyWithTheBreakKeyAsAKey) {
  for (const std::string_view key : {"\x03", "\x1b[A", "y", "\xc3\xa9"}) {
    SCOPED_TRACE(key);
    test::MemorySystem system;
    system.setStandardStreamsAreTerminals(true, true);
    system.typeKeys(std::string(key) + "next");
    waitForKeyPress(system, [] {});
    EXPECT_EQ(system.keysLeft(), "next");
    EXPECT_EQ(system.keysAwaited(), 1);
    EXPECT_EQ(system.breakKeyAsked(), platform::System::BreakKey::IsAKey);
  }
}

TEST_F(KeyWait, ABreakRequestEndsItBeforeAnyKeyIsRead) {
  system_.typeKeys("k");
  system_.breakRequests().store(SIGTERM);
  wait();
  EXPECT_EQ(system_.keysLeft(), "k");
}

TEST_F(KeyWait, ABackgroundJobReadsNothing) {
  system_.typeKeys("k");
  system_.setBackgroundJob(true);
  wait();
  EXPECT_EQ(system_.keysLeft(), "k");
  EXPECT_EQ(paintsAgain_, 0);
}

TEST_F(KeyWait, ATerminalEventBeforeTheKeyPaintsTheScreenAgain) {
  system_.typeKeys("k");
  system_.noteTerminalEvents(platform::TerminalResized);
  wait();
  EXPECT_EQ(paintsAgain_, 1);
  EXPECT_EQ(system_.keysLeft(), "");
}

TEST_F(KeyWait, GoneInputEndsTheWait) {
  wait();
  EXPECT_EQ(system_.keysAwaited(), 1);
  EXPECT_EQ(paintsAgain_, 0);
}

}  // namespace
}  // namespace ages
