#pragma once

// The control sequences the chart paints with: erase the display, select a
// graphic rendition, place the cursor. Every write of the chart forms its
// sequences here, the per-row form of a block included, so each sequence has
// exactly one form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chart/BlockPositions.h"

namespace ages::Escape {

// Rendition parameters of their own; the colours come from the colour table.
inline constexpr std::string_view Bright = "1";
inline constexpr std::string_view Normal = "0";

inline void appendLineEnd(std::string& out) {
  out += "\r\n";
}

// ESC [2J: erase the whole display.
inline void appendErase(std::string& out) {
  out += "\x1b[2J";
}

// ESC [ parameter m, the parameter inserted unchanged.
inline void appendRendition(std::string& out, std::string_view parameter) {
  out += "\x1b[";
  out += parameter;
  out += 'm';
}

// ESC [ row ; column H, with the column already a text (the title's column
// is formed with the settings).
inline void appendCursor(std::string& out, std::uint32_t row, std::string_view column) {
  char digits[BlockPositions::WholeNumberDigits];
  out += "\x1b[";
  out.append(digits, BlockPositions::putWholeNumber(row, digits));
  out += ';';
  out += column;
  out += 'H';
}

// ESC [ row ; column H; screen positions are whole numbers, whose digits are
// their bare text.
inline void appendCursor(std::string& out, std::uint32_t row, std::uint32_t column) {
  char digits[BlockPositions::WholeNumberDigits];
  appendCursor(out, row, std::string_view(digits, BlockPositions::putWholeNumber(column, digits)));
}

}  // namespace ages::Escape
