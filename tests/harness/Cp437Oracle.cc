/*
 * Maps text byte by byte through a 128-entry glyph table: byte 0x80 takes entry 0 and 0xFF entry
 * 127.
 */
#include "harness/Cp437Oracle.h"

#include <cstddef>

namespace ages::test {

std::string translatedBy(const std::array<std::string, 128>& glyphs, std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += glyphs[byte - 0x80U];
    }
  }
  return out;
}

}  // namespace ages::test
