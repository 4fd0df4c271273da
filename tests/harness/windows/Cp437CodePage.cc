// The code page 437 oracle of Windows: the system's own conversion of code
// page 437 to UTF-16 and of that to UTF-8, each byte on its own, so that
// every byte must give exactly one character.

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstddef>
#include <string>

#include "harness/Cp437Oracle.h"

namespace ages::test {

namespace {

constexpr std::size_t UpperCount = 128;
constexpr unsigned CodePage437 = 437;

// The UTF-8 of the one character the system makes of the byte; empty, with
// a test failure, when it makes none or more than one.
std::string glyphOf(char byte) {
  std::array<wchar_t, 4> wide{};
  const int units = ::MultiByteToWideChar(CodePage437, MB_ERR_INVALID_CHARS, &byte, 1, wide.data(),
                                          static_cast<int>(wide.size()));
  if (units != 1) {
    ADD_FAILURE() << "code page 437 gave " << units << " UTF-16 units, error " << ::GetLastError();
    return {};
  }
  std::array<char, 8> utf8{};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, nullptr);
  if (length <= 0) {
    ADD_FAILURE() << "UTF-8 conversion failed, error " << ::GetLastError();
    return {};
  }
  return {utf8.data(), static_cast<std::size_t>(length)};
}

}  // namespace

std::array<std::string, UpperCount> upperGlyphsByConverter() {
  EXPECT_TRUE(::IsValidCodePage(CodePage437)) << "the system has no code page 437";
  std::array<std::string, UpperCount> glyphs;
  for (std::size_t byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
    glyphs[byte - 0x80] = glyphOf(static_cast<char>(byte));
  }
  return glyphs;
}

}  // namespace ages::test
