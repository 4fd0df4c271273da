#pragma once

// What iconv, a converter apart from the program, makes of code page 437
// bytes: the oracle the program's own glyph table is checked against.

#include <array>
#include <string>
#include <string_view>

namespace ages::test {

// The UTF-8 of the glyph of each byte 0x80 to 0xFF, in order, as
// `iconv -f CP437 -t UTF-8` converts it; a test failure is added when iconv
// cannot be run or does not give one character per byte.
std::array<std::string, 128> upperGlyphsByIconv();

// The text with each byte from 0x80 up replaced by its glyph from the
// table, and every byte below as it is.
std::string translatedBy(const std::array<std::string, 128>& glyphs, std::string_view text);

}  // namespace ages::test
