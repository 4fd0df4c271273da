#pragma once

// The glyphs of code page 437, the character set every text of a board is
// written in, for a screen that speaks Unicode: the console device on a
// terminal that takes UTF-8 here, the Windows console there. A byte below
// 0x80 is ASCII (or a control), the same in both; each byte from 0x80 up is
// one glyph of its own: accented letters, box drawing, the shade blocks,
// Greek letters and mathematical signs.

#include <cstdint>
#include <string>
#include <string_view>

namespace ages::Cp437 {

// The first byte whose glyph is not ASCII.
inline constexpr unsigned char FirstUpperByte = 0x80;

// The Unicode code point of the glyph the byte shows; the byte is from 0x80
// up. Every such glyph lies in the Basic Multilingual Plane, so one UTF-16
// unit holds it.
[[nodiscard]] char16_t upperGlyph(unsigned char byte) noexcept;

// Appends the text with each byte from 0x80 up as the UTF-8 of its glyph
// (two or three bytes) and every byte below 0x80 as it is, so the control
// sequences in the text pass unchanged.
void appendAsUtf8(std::string& out, std::string_view text);

}  // namespace ages::Cp437
