// The bytes the console's key events send, as the key prompt reads them:
// the same as a terminal's for the same keys.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/windows/KeyBytes.h"

namespace ages::platform {
namespace {

// Rows name only the fields that matter to them, so the rest take ConsoleKey's own defaults. The
// plain "Up" row expects bytes without setting down, while "Up going up" sets it to false and
// expects none, so the table relies on a key being down, once, by default.
TEST(ConsoleKeyBytes, EachKeySendsWhatATerminalSends) {
  constexpr std::uint32_t None = 0;
  const struct {
    const char* name;
    // Designated initializers must follow the order in which ConsoleKey declares its fields: down,
    // repeatCount, virtualKey, character, controlKeys.
    ConsoleKey key;
    // Built from a literal, so it ends at the first zero byte. A hex escape also takes in every
    // hex digit after it: "\x1bx" is two bytes, but a letter from a to f there would need a split
    // literal.
    std::string bytes;
  } cases[] = {
      {"Up", {.virtualKey = VK_UP}, "\x1b[A"},
      {"Down", {.virtualKey = VK_DOWN}, "\x1b[B"},
      {"Right", {.virtualKey = VK_RIGHT}, "\x1b[C"},
      {"Left", {.virtualKey = VK_LEFT}, "\x1b[D"},
      {"Home", {.virtualKey = VK_HOME}, "\x1b[H"},
      {"End", {.virtualKey = VK_END}, "\x1b[F"},
      {"Delete", {.virtualKey = VK_DELETE}, "\x1b[3~"},
      {"Page Down", {.virtualKey = VK_NEXT}, "\x1b[6~"},
      {"F1", {.virtualKey = VK_F1}, "\x1bOP"},
      {"F4", {.virtualKey = VK_F4}, "\x1bOS"},
      {"F5", {.virtualKey = VK_F5}, "\x1b[15~"},
      {"F12", {.virtualKey = VK_F12}, "\x1b[24~"},
      {"a", {.virtualKey = 'A', .character = L'a'}, "a"},
      {"Shift+A", {.virtualKey = 'A', .character = L'A', .controlKeys = SHIFT_PRESSED}, "A"},
      {"Enter", {.virtualKey = VK_RETURN, .character = L'\r'}, "\r"},
      {"Escape", {.virtualKey = VK_ESCAPE, .character = L'\x1b'}, "\x1b"},
      {"Ctrl+C as a key",
       {.virtualKey = 'C', .character = L'\x03', .controlKeys = LEFT_CTRL_PRESSED},
       "\x03"},
      {"Alt+x", {.virtualKey = 'X', .character = L'x', .controlKeys = LEFT_ALT_PRESSED}, "\x1bx"},
      {"AltGr+Q types @",
       {.virtualKey = 'Q', .character = L'@', .controlKeys = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED},
       "@"},
      {"e acute in CP437", {.virtualKey = 'E', .character = L'\u00e9'}, "\x82"},
      {"a letter CP437 lacks", {.virtualKey = 'X', .character = L'\u0153'}, "?"},
      {"held a three times", {.repeatCount = 3, .virtualKey = 'A', .character = L'a'}, "aaa"},
      {"Shift alone", {.virtualKey = VK_SHIFT, .controlKeys = SHIFT_PRESSED}, ""},
      {"Ctrl alone", {.virtualKey = VK_CONTROL, .controlKeys = LEFT_CTRL_PRESSED}, ""},
      {"a key going up", {.down = false, .virtualKey = 'A', .character = L'a'}, ""},
      {"Up going up", {.down = false, .virtualKey = VK_UP, .controlKeys = None}, ""},
  };
  for (const auto& c : cases) {
    // Names the row in a failure, since EXPECT_EQ lets the loop go on to the remaining rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bytesOfConsoleKey(c.key), c.bytes);
  }
}

}  // namespace
}  // namespace ages::platform
