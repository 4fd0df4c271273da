#include "platform/windows/KeyBytes.h"

#include <windows.h>

#include <string_view>

#include "platform/windows/WideText.h"

namespace ages::platform {

namespace {

constexpr char Escape = '\x1b';

struct KeySequence {
  WORD virtualKey;
  std::string_view bytes;
};

// What a terminal sends for the keys that type no character.
constexpr KeySequence Sequences[] = {
    {VK_UP, "\x1b[A"},     {VK_DOWN, "\x1b[B"},  {VK_RIGHT, "\x1b[C"},   {VK_LEFT, "\x1b[D"},
    {VK_HOME, "\x1b[H"},   {VK_END, "\x1b[F"},   {VK_INSERT, "\x1b[2~"}, {VK_DELETE, "\x1b[3~"},
    {VK_PRIOR, "\x1b[5~"}, {VK_NEXT, "\x1b[6~"}, {VK_F1, "\x1bOP"},      {VK_F2, "\x1bOQ"},
    {VK_F3, "\x1bOR"},     {VK_F4, "\x1bOS"},    {VK_F5, "\x1b[15~"},    {VK_F6, "\x1b[17~"},
    {VK_F7, "\x1b[18~"},   {VK_F8, "\x1b[19~"},  {VK_F9, "\x1b[20~"},    {VK_F10, "\x1b[21~"},
    {VK_F11, "\x1b[23~"},  {VK_F12, "\x1b[24~"},
};

std::string_view sequenceOf(WORD virtualKey) {
  for (const KeySequence& sequence : Sequences) {
    if (sequence.virtualKey == virtualKey) {
      return sequence.bytes;
    }
  }
  return {};
}

// Alt alone, not the right Alt that some layouts give as Ctrl+Alt (AltGr)
// to type a character of their own.
bool altAlone(std::uint32_t controlKeys) {
  const bool leftAlt = (controlKeys & LEFT_ALT_PRESSED) != 0;
  const bool rightAlt = (controlKeys & RIGHT_ALT_PRESSED) != 0;
  const bool ctrl = (controlKeys & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  return leftAlt || (rightAlt && !ctrl);
}

std::string bytesOfOnePress(const ConsoleKey& key) {
  const std::string_view sequence = sequenceOf(key.virtualKey);
  if (!sequence.empty()) {
    return std::string(sequence);
  }
  if (key.character == 0) {
    return {};
  }
  std::string bytes = cp437FromWide(std::wstring_view(&key.character, 1));
  if (altAlone(key.controlKeys)) {
    bytes.insert(bytes.begin(), Escape);
  }
  return bytes;
}

}  // namespace

std::string bytesOfConsoleKey(const ConsoleKey& key) {
  if (!key.down) {
    return {};
  }
  // A key held down comes as one event with its count of presses.
  const std::string once = bytesOfOnePress(key);
  std::string bytes;
  for (std::uint16_t press = 0; press < key.repeatCount || press == 0; ++press) {
    bytes += once;
  }
  return bytes;
}

}  // namespace ages::platform
