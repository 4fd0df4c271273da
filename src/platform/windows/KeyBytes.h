#pragma once

// The bytes one key event of the console sends, the same a terminal would
// send for that key, so that the key prompt reads keys one way on every
// system: an arrow or a function key its ECMA-48 sequence (Up is ESC [ A),
// a character its byte in code page 437, Alt with a character the Escape
// byte first. A key that only changes another (Shift, Ctrl, Alt, the locks)
// sends nothing, and so does a key going up.

#include <cstdint>
#include <string>

namespace ages::platform {

// One key event as the console reports it (a KEY_EVENT_RECORD).
struct ConsoleKey {
  bool down = true;
  std::uint16_t repeatCount = 1;
  std::uint16_t virtualKey = 0;   // Windows' virtual-key code
  wchar_t character = 0;          // the UTF-16 character the key types, 0 for none
  std::uint32_t controlKeys = 0;  // the console's control-key state bits
};

// The bytes of the key event, repeated as often as the console counts it.
std::string bytesOfConsoleKey(const ConsoleKey& key);

}  // namespace ages::platform
