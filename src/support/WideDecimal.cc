#include "support/WideDecimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

namespace ages::WideDecimal {

namespace {

// Beyond these powers every value of at most 19 digits is past the largest
// double, or below half the smallest one (10^19 x 10^-344 < 2^-1075).
constexpr long long HighestPower = 308;
constexpr long long LowestPower = -343;

// A whole number of up to Capacity x 32 bits, least significant word first;
// 2^66 x 5^343 (a quotient of 66 bits and more) fits with room to spare.
class Whole {
 public:
  static constexpr std::size_t Capacity = 40;

  explicit Whole(std::uint64_t value) {
    words_[0] = static_cast<std::uint32_t>(value);
    words_[1] = static_cast<std::uint32_t>(value >> 32U);
    used_ = 2;
    trim();
  }

  bool isZero() const { return used_ == 0; }

  // The number of bits up to the highest one set; 0 for zero.
  std::size_t bits() const {
    return used_ == 0
               ? 0
               : (used_ - 1) * 32 + static_cast<std::size_t>(std::bit_width(words_[used_ - 1]));
  }

  bool bit(std::size_t index) const {
    const std::size_t word = index / 32;
    return word < used_ && ((words_[word] >> (index % 32)) & 1U) != 0;
  }

  // Whether any bit below the index is set.
  bool anyBelow(std::size_t index) const {
    const std::size_t word = std::min(index / 32, used_);
    if (std::any_of(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(word),
                    [](std::uint32_t w) { return w != 0; })) {
      return true;
    }
    return word < used_ && (words_[word] & ((1U << (index % 32)) - 1U)) != 0;
  }

  // The 64 bits from the index upwards.
  std::uint64_t bitsFrom(std::size_t index) const {
    std::uint64_t out = 0;
    for (std::size_t k = 0; k < 64; ++k) {
      if (bit(index + k)) {
        out |= std::uint64_t{1} << k;
      }
    }
    return out;
  }

  void setBit(std::size_t index) {
    const std::size_t word = index / 32;
    words_[word] |= 1U << (index % 32);
    used_ = std::max(used_, word + 1);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < used_; ++i) {
      const std::uint64_t product = std::uint64_t{words_[i]} * factor + carry;
      words_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32U;
    }
    if (carry != 0) {
      words_[used_++] = static_cast<std::uint32_t>(carry);
    }
  }

  void shiftLeft(std::size_t count) {
    const std::size_t wordShift = count / 32;
    std::array<std::uint32_t, Capacity> shifted{};
    for (std::size_t i = 0; i < used_; ++i) {
      const std::uint64_t wide = std::uint64_t{words_[i]} << (count % 32);
      shifted[i + wordShift] |= static_cast<std::uint32_t>(wide);
      shifted[i + wordShift + 1] |= static_cast<std::uint32_t>(wide >> 32U);
    }
    words_ = shifted;
    used_ = used_ == 0 ? 0 : used_ + wordShift + 1;
    trim();
  }

  // Takes away a number not larger than this one.
  void subtract(const Whole& other) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < used_; ++i) {
      const std::uint64_t taken = (i < other.used_ ? other.words_[i] : 0U) + borrow;
      borrow = words_[i] < taken ? 1 : 0;
      words_[i] = static_cast<std::uint32_t>((std::uint64_t{words_[i]} + (borrow << 32U)) - taken);
    }
    trim();
  }

  friend bool operator>=(const Whole& a, const Whole& b) {
    if (a.used_ != b.used_) {
      return a.used_ > b.used_;
    }
    for (std::size_t i = a.used_; i-- > 0;) {
      if (a.words_[i] != b.words_[i]) {
        return a.words_[i] > b.words_[i];
      }
    }
    return true;
  }

 private:
  void trim() {
    while (used_ > 0 && words_[used_ - 1] == 0) {
      --used_;
    }
  }

  std::array<std::uint32_t, Capacity> words_{};
  std::size_t used_ = 0;
};

// Multiplies by 5^count, 5^13 (the largest power below 2^32) at a time.
void multiplyByPowerOfFive(Whole& number, long long count) {
  constexpr std::uint32_t FiveToThirteen = 1220703125;
  for (; count >= 13; count -= 13) {
    number.multiply(FiveToThirteen);
  }
  for (; count > 0; --count) {
    number.multiply(5);
  }
}

// A positive value as significand x 2^exponent, the significand below 2^64.
struct Binary {
  std::uint64_t significand = 0;
  long long exponent = 0;
};

// The number x 2^exponent (plus less than one unit of its last bit when
// `inexact`), rounded to a 64-bit significand, nearest, ties to even.
Binary roundTo64Bits(const Whole& number, long long exponent, bool inexact) {
  const std::size_t length = number.bits();
  if (length <= 64) {
    return {number.bitsFrom(0), exponent};  // exact: inexact only comes with longer numbers
  }
  std::size_t cut = length - 64;
  std::uint64_t significand = number.bitsFrom(cut);
  const bool half = number.bit(cut - 1);
  const bool rest = inexact || number.anyBelow(cut - 1);
  if (half && (rest || (significand & 1U) != 0)) {
    ++significand;
    if (significand == 0) {  // 2^64: one bit more
      significand = std::uint64_t{1} << 63U;
      ++cut;
    }
  }
  return {significand, exponent + static_cast<long long>(cut)};
}

// The nearest double, ties to even, with the precision the double has at
// that magnitude (fewer bits below the normal range); none beyond the largest.
std::optional<double> roundToDouble(Binary value) {
  const long long top =
      static_cast<long long>(std::bit_width(value.significand)) - 1 + value.exponent;
  if (top > 1023) {
    return std::nullopt;
  }
  const long long unit = std::max(top - 52, -1074LL);  // the place of the last bit kept
  std::uint64_t kept = 0;
  if (value.exponent >= unit) {
    kept = value.significand << static_cast<unsigned>(value.exponent - unit);
  } else if (value.exponent + 64 >= unit) {
    const auto shift = static_cast<unsigned>(unit - value.exponent);  // 1 to 64
    const std::uint64_t below =
        shift == 64 ? value.significand : value.significand & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    kept = shift == 64 ? 0 : value.significand >> shift;
    if (below > half || (below == half && (kept & 1U) != 0)) {
      ++kept;
    }
  }
  // kept is at most 2^53, exact as a double; only the scaling can overflow.
  const double result = std::ldexp(static_cast<double>(kept), static_cast<int>(unit));
  if (std::isinf(result)) {
    return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<double> scaled(std::uint64_t digits, long long power) {
  if (digits == 0 || power < LowestPower) {
    return 0.0;
  }
  if (power > HighestPower) {
    return std::nullopt;
  }
  Whole number(digits);
  if (power >= 0) {
    // digits x 5^power x 2^power, exact.
    multiplyByPowerOfFive(number, power);
    return roundToDouble(roundTo64Bits(number, power, false));
  }
  // digits / (5^q x 2^q): the quotient by 5^q taken to 66 bits and more, the
  // remainder kept as the sign of more to come.
  Whole divisor(1);
  multiplyByPowerOfFive(divisor, -power);
  const std::size_t shift = divisor.bits() + 66 - std::min(number.bits(), divisor.bits() + 66);
  number.shiftLeft(shift);
  Whole quotient(0);
  for (std::size_t place = number.bits() - divisor.bits() + 1; place-- > 0;) {
    Whole step = divisor;
    step.shiftLeft(place);
    if (number >= step) {
      number.subtract(step);
      quotient.setBit(place);
    }
  }
  return roundToDouble(
      roundTo64Bits(quotient, power - static_cast<long long>(shift), !number.isZero()));
}

}  // namespace ages::WideDecimal
