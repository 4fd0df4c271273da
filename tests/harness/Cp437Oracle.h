#pragma once

// What a converter apart from the program makes of code page 437 bytes: the
// oracle the program's own glyph table is checked against. On POSIX systems
// it is iconv, run as a child (Cp437Iconv.cc); on Windows it is the system's
// own code page 437 conversion (windows/Cp437CodePage.cc).

#include <array>
#include <string>
#include <string_view>

namespace ages::test {

// The UTF-8 of the glyph of each byte 0x80 to 0xFF, in order, as the
// converter gives it; a test failure is added when the converter cannot be
// used or does not give one character per byte.
std::array<std::string, 128> upperGlyphsByConverter();

// The text with each byte from 0x80 up replaced by its glyph from the
// table, and every byte below as it is.
std::string translatedBy(const std::array<std::string, 128>& glyphs, std::string_view text);

}  // namespace ages::test
