#include "support/Cp437Glyphs.h"

#include <array>
#include <cstddef>

namespace ages::Cp437 {

namespace {

constexpr std::size_t UpperCount = 128;

// The glyphs of the bytes 0x80 to 0xFF, sixteen to a row.
constexpr std::array<char16_t, UpperCount> UpperGlyphs{
    // 0x80: accented capitals and small letters
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    // 0x90: more letters, the currency signs, the florin
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    // 0xA0: letters, ordinals, inverted marks, fractions, guillemets
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0: the three shades, then single and double box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    // 0xC0: box drawing
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    // 0xD0: box drawing, then the full and half blocks
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0: Greek letters and the signs of sets
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    // 0xF0: mathematical signs, the square, the no-break space
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// The UTF-8 form of one glyph: two bytes below U+0800, three above.
struct Utf8Glyph {
  std::array<char, 3> bytes{};
  std::size_t length = 0;
};

constexpr Utf8Glyph utf8Of(char16_t glyph) noexcept {
  const auto unit = static_cast<unsigned>(glyph);
  Utf8Glyph out;
  if (unit < 0x800U) {
    out.bytes = {static_cast<char>(0xC0U | (unit >> 6U)), static_cast<char>(0x80U | (unit & 0x3FU)),
                 0};
    out.length = 2;
  } else {
    out.bytes = {static_cast<char>(0xE0U | (unit >> 12U)),
                 static_cast<char>(0x80U | ((unit >> 6U) & 0x3FU)),
                 static_cast<char>(0x80U | (unit & 0x3FU))};
    out.length = 3;
  }
  return out;
}

// Formed once, when the program is compiled: each glyph's bytes are copied,
// never encoded again.
constexpr std::array<Utf8Glyph, UpperCount> Utf8Glyphs = [] {
  std::array<Utf8Glyph, UpperCount> all{};
  for (std::size_t i = 0; i < UpperCount; ++i) {
    all[i] = utf8Of(UpperGlyphs[i]);
  }
  return all;
}();

}  // namespace

char16_t upperGlyph(unsigned char byte) noexcept {
  return UpperGlyphs[static_cast<std::size_t>(byte & 0x7FU)];
}

void appendAsUtf8(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < FirstUpperByte) {
      out += c;
      continue;
    }
    const Utf8Glyph& glyph = Utf8Glyphs[static_cast<std::size_t>(byte - FirstUpperByte)];
    out.append(glyph.bytes.data(), glyph.length);
  }
}

}  // namespace ages::Cp437
