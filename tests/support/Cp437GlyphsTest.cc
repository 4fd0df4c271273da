// The code page 437 glyphs as Unicode: every byte from 0x80 up against a
// converter apart from the program (iconv, or on Windows the system's own
// code page 437), asked when the test runs, and the bytes below 0x80,
// the controls and escape sequences among them, passed as they are.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

#include "harness/Cp437Oracle.h"
#include "support/Cp437Glyphs.h"

namespace ages {
namespace {

// The code point of one UTF-8 character of two or three bytes.
char32_t codePointOf(const std::string& utf8) {
  const auto byte = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  if (utf8.size() == 2) {
    return static_cast<char32_t>(((byte(0) & 0x1FU) << 6U) | (byte(1) & 0x3FU));
  }
  if (utf8.size() == 3) {
    return static_cast<char32_t>(((byte(0) & 0x0FU) << 12U) | ((byte(1) & 0x3FU) << 6U) |
                                 (byte(2) & 0x3FU));
  }
  return 0;
}

// On Windows the converter is the system's code page 437 conversion.
TEST(Cp437Glyphs, EveryUpperByteIsTheGlyphIconvGives) {
  const std::array<std::string, 128> oracle = test::upperGlyphsByConverter();
  for (std::size_t byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
    const std::string& expected = oracle[byte - 0x80];
    std::string utf8;
    Cp437::appendAsUtf8(utf8, std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(utf8, expected);
    EXPECT_EQ(static_cast<char32_t>(Cp437::upperGlyph(static_cast<unsigned char>(byte))),
              codePointOf(expected));
  }
}

TEST(Cp437Glyphs, BytesBelow0x80PassAsTheyAre) {
  std::string lower;
  for (int byte = 0; byte < 0x80; ++byte) {
    lower += static_cast<char>(byte);
  }
  std::string out = "before";
  Cp437::appendAsUtf8(out, lower);
  EXPECT_EQ(out, "before" + lower);
}

// Whole writes of a chart: their sequences and line ends as they are, the
// glyphs among them (the shades, the boxes, a letter of a board's name)
// as the terminal shows them.
TEST(Cp437Glyphs, AWriteKeepsItsControlSequences) {
  const struct {
    const char* name;
    std::string text;
    std::string utf8;
  } cases[] = {
      {"a block with its position", "\x1b[0m\x1b[35m\x1b[19;25H\xb2",
       "\x1b[0m\x1b[35m\x1b[19;25H▓"},
      {"a bright row's line end", "\x1b[1m\r\n", "\x1b[1m\r\n"},
      {"a title of letters, boxes and shades",
       "\x1b[1;27HCaf\x82 \xc9\xcd\xbb \xb0\xb1\xb2\xdb\xc4", "\x1b[1;27HCafé ╔═╗ ░▒▓█─"},
      {"the byte of an 8-bit introducer, a cent sign here",
       "\x9b"
       "31m",
       "¢31m"},
      {"no glyph at all", "\x1b[2J\r\n", "\x1b[2J\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    Cp437::appendAsUtf8(out, c.text);
    EXPECT_EQ(out, c.utf8);
  }
}

}  // namespace
}  // namespace ages
