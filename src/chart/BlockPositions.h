#pragma once

// Whole-number forms of the chart's block rows and screen positions, for the
// per-block path of the writer: no division by the scale per block, no text
// allocation per block.

#include <charconv>
#include <cstddef>
#include <cstdint>

namespace ages::BlockPositions {

// The first screen row of the bars (k = 1); k = 0 is the ruler's row 21.
inline constexpr int BaseRow = 21;

// ceil(scale / 100): above a scale of 100 every step up comes this many
// blocks minus one later than a plain ceiling would put it, because the
// single-precision 0.99 added before the floor falls short of 1 by 0.01.
[[nodiscard]] constexpr std::uint32_t stepDelay(std::uint32_t scale) noexcept {
  return (scale + 99) / 100;
}

// k(j) = floor(j / scale + 0.99) on wide values, in its exact whole-number
// form: with q = j div scale and r = j mod scale, q + 1 when r reaches
// ceil(scale / 100), otherwise q. The two agree for every scale up to
// 1,000,000.
[[nodiscard]] constexpr std::uint32_t rowStep(std::uint64_t block, std::uint32_t scale) noexcept {
  const std::uint64_t q = block / scale;
  const std::uint64_t r = block - q * scale;
  return static_cast<std::uint32_t>(r >= stepDelay(scale) ? q + 1 : q);
}

// The screen row of block j: 21 - k(j).
[[nodiscard]] constexpr int blockRow(std::uint64_t block, std::uint32_t scale) noexcept {
  return BaseRow - static_cast<int>(rowStep(block, scale));
}

// The last block number that shares the row of block j: the blocks of step
// k are (k - 1) × scale + d to k × scale + d - 1, with d = ceil(scale / 100).
[[nodiscard]] constexpr std::uint64_t lastBlockOfRow(std::uint64_t block,
                                                     std::uint32_t scale) noexcept {
  return static_cast<std::uint64_t>(rowStep(block, scale)) * scale + stepDelay(scale) - 1;
}

// The most digits a whole number of 32 bits takes.
inline constexpr std::size_t WholeNumberDigits = 10;

// Writes the decimal digits of a whole number (no sign position, no leading
// zeros; 0 gives "0") to out, which has room for WholeNumberDigits, and
// returns how many. For whole numbers these are the digits of the number's
// bare text.
inline std::size_t putWholeNumber(std::uint32_t value, char* out) noexcept {
  const std::to_chars_result written = std::to_chars(out, out + WholeNumberDigits, value);
  return static_cast<std::size_t>(written.ptr - out);
}

}  // namespace ages::BlockPositions
