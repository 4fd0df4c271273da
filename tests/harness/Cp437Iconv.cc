// The code page 437 oracle of POSIX systems: `iconv -f CP437 -t UTF-8`, run
// as a child on a file of the 128 upper bytes.

#include <gtest/gtest.h>

#include <cstddef>

#include "harness/Board.h"
#include "harness/Cp437Oracle.h"
#include "harness/ProgramOutput.h"

namespace ages::test {

namespace {

constexpr std::size_t UpperCount = 128;

// Whether the byte begins a character of UTF-8 (it is not a continuation).
bool beginsCharacter(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
}

}  // namespace

std::array<std::string, UpperCount> upperGlyphsByConverter() {
  const TempDir dir;
  std::string upper;
  for (std::size_t byte = 0x80; byte <= 0xFF; ++byte) {
    upper += static_cast<char>(byte);
  }
  writeFile(dir / "upper.437", upper);
  const ProgramOutput converted =
      outputOfProgram(dir.path(), {"iconv", "-f", "CP437", "-t", "UTF-8", "upper.437"});
  EXPECT_EQ(converted.exitStatus, 0) << converted.text;
  std::array<std::string, UpperCount> glyphs;
  std::size_t next = 0;
  for (const char byte : converted.text) {
    if (beginsCharacter(byte) && !glyphs[next].empty()) {
      ++next;
    }
    if (next == UpperCount) {
      ADD_FAILURE() << "iconv gave more characters than bytes: " << converted.text;
      return glyphs;
    }
    glyphs[next] += byte;
  }
  EXPECT_EQ(next + 1, UpperCount) << "iconv gave fewer characters than bytes";
  return glyphs;
}

}  // namespace ages::test
