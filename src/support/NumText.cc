#include "support/NumText.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>

#include "support/RunError.h"
#include "support/WideDecimal.h"

namespace ages::NumText {

namespace {

// The decimal digits of a single value as a double carry at most 112
// significant digits, so 111 digits after the point are always exact.
constexpr int ExactPrecision = 111;

// Digits that decide the rounding to 7 places: the first 16 significant ones.
constexpr int ConsideredDigits = 16;
constexpr int ShownDigits = 7;

// The largest single and double values plus half a unit in their last place:
// every magnitude at or above these rounds to infinity. Where long double is
// the double itself (32-bit ARM), the double limit is not representable, and
// a magnitude that reaches it is infinity already.
constexpr long double SingleLimit = 0x1.ffffffp127L;
constexpr long double DoubleLimit = LDBL_MAX_EXP > DBL_MAX_EXP
                                        ? static_cast<long double>(DBL_MAX) + 0x1p970L
                                        : std::numeric_limits<long double>::infinity();

// The significant digits of a positive magnitude rounded to 7 places, with
// trailing zeros dropped, and the power of ten of the first digit.
struct RoundedDigits {
  std::array<char, ShownDigits> digits{};
  std::size_t count = 0;
  int leadPower = 0;
};

RoundedDigits roundedDigits(float magnitude) {
  // A float widened to double is exact, and so is this expansion of it; the
  // layout is d.ddd...de+XX.
  std::array<char, ExactPrecision + 16> buffer{};
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(magnitude),
                    std::chars_format::scientific, ExactPrecision);
  std::array<char, ConsideredDigits> considered{};
  considered[0] = buffer[0];
  std::copy_n(buffer.begin() + 2, ConsideredDigits - 1, considered.begin() + 1);
  const char* exponentText = buffer.data() + 2 + ExactPrecision + 1;  // after the 'e'
  if (*exponentText == '+') {
    ++exponentText;
  }
  RoundedDigits rounded;
  std::from_chars(exponentText, written.ptr, rounded.leadPower);

  std::copy_n(considered.begin(), ShownDigits, rounded.digits.begin());
  if (considered[ShownDigits] >= '5') {
    std::size_t place = ShownDigits;
    while (place > 0 && rounded.digits[place - 1] == '9') {
      rounded.digits[place - 1] = '0';
      --place;
    }
    if (place > 0) {
      ++rounded.digits[place - 1];
    } else {
      // Seven nines become 1 one place higher.
      rounded.digits[0] = '1';
      ++rounded.leadPower;
    }
  }
  rounded.count = ShownDigits;
  while (rounded.count > 1 && rounded.digits[rounded.count - 1] == '0') {
    --rounded.count;
  }
  return rounded;
}

void appendExponent(std::string& text, int power) {
  text += 'E';
  text += power < 0 ? '-' : '+';
  const int magnitude = std::abs(power);
  if (magnitude < 10) {
    text += '0';
  }
  text += std::to_string(magnitude);
}

// The digit value of a character in the given base (16 or 8), or -1.
int baseDigit(unsigned char c, int base) {
  if (c >= '0' && c <= '7') {
    return c - '0';
  }
  if (base == 8) {
    return -1;
  }
  if (c == '8' || c == '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

bool isDecimalSkip(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isLeadingSkip(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// The type check on the character at which the number ended.
void checkEndType(std::string_view text, std::size_t end, bool digitsOnly, double value,
                  bool otherBase) {
  if (end >= text.size()) {
    return;
  }
  const char mark = text[end];
  if (mark == '%') {
    const bool fits = otherBase ? (value >= 0.0 && value <= 32767.0)
                                : (digitsOnly && value >= -32768.0 && value <= 32767.0);
    if (!fits) {
      RunError::raise(ErrorNumber::TypeMismatch);
    }
  } else if (mark == '&') {
    const bool fits = otherBase ? (value < 2147483648.0)
                                : (digitsOnly && value >= -2147483648.0 && value <= 2147483647.0);
    if (!fits) {
      RunError::raise(ErrorNumber::TypeMismatch);
    }
  }
}

// A whole number in base 16 or 8 from the given position on.
double otherBaseValue(std::string_view text, std::size_t pos, int base, std::size_t& end) {
  const int bitsPerDigit = base == 16 ? 4 : 3;
  std::uint64_t bits = 0;
  int shift = 0;  // digits beyond 64 bits, as a power of two
  bool sticky = false;
  while (pos < text.size()) {
    const int digit = baseDigit(static_cast<unsigned char>(text[pos]), base);
    if (digit < 0) {
      break;
    }
    if (shift == 0 && bits >> (64 - bitsPerDigit) == 0) {
      bits = (bits << bitsPerDigit) | static_cast<std::uint64_t>(digit);
    } else {
      // Past 64 bits only the magnitude grows; the lost bits decide the
      // rounding through one sticky bit far below double precision.
      shift += bitsPerDigit;
      sticky = sticky || digit != 0;
    }
    ++pos;
  }
  end = pos;
  if (shift == 0) {
    if (bits <= 0xFFFF) {
      return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)));
    }
    return static_cast<double>(bits);
  }
  const long double wide = std::ldexp(static_cast<long double>(bits | (sticky ? 1U : 0U)), shift);
  if (wide >= DoubleLimit) {
    RunError::raise(ErrorNumber::Overflow);
  }
  return static_cast<double>(wide);
}

}  // namespace

std::string decimalText(float value) {
  if (std::isnan(value) || std::isinf(value)) {
    RunError::raise(ErrorNumber::Overflow);
  }
  std::string text(1, value < 0.0F ? '-' : ' ');
  if (value == 0.0F) {
    text += '0';
    return text;
  }
  const RoundedDigits rounded = roundedDigits(std::fabs(value));
  const std::string_view d(rounded.digits.data(), rounded.count);
  const int n = static_cast<int>(rounded.count);
  const int e = rounded.leadPower - (n - 1);  // power of ten of the last digit
  if (std::abs(e) > 7 || e + n > 7) {
    text += d.front();
    if (n > 1) {
      text += '.';
      text += d.substr(1);
    }
    appendExponent(text, e + n - 1);
  } else if (e + n > 0) {
    if (e >= 0) {
      text += d;
      text.append(static_cast<std::size_t>(e), '0');
    } else {
      const std::size_t whole = rounded.count - static_cast<std::size_t>(-e);
      text += d.substr(0, whole);
      text += '.';
      text += d.substr(whole);
    }
  } else {
    text += '.';
    text.append(static_cast<std::size_t>(-(e + n)), '0');
    text += d;
  }
  return text;
}

std::string bareText(float value) {
  return decimalText(value).substr(1);
}

std::string itemText(float value) {
  return decimalText(value) + ' ';
}

double leadingValue(std::string_view text) {
  constexpr std::size_t Examined = 255;
  std::size_t start = 0;
  while (start < text.size() && isLeadingSkip(static_cast<unsigned char>(text[start]))) {
    ++start;
  }
  text = text.substr(start, Examined);

  if (!text.empty() && text[0] == '&') {
    std::size_t pos = 1;
    int base = 8;
    if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) {
      base = 16;
      ++pos;
    } else if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) {
      ++pos;
    }
    std::size_t end = pos;
    const double value = otherBaseValue(text, pos, base, end);
    checkEndType(text, end, false, value, true);
    return value;
  }

  constexpr int Significant = 18;
  std::size_t pos = 0;
  auto skip = [&] {
    while (pos < text.size() && isDecimalSkip(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    }
  };

  bool negative = false;
  skip();
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::uint64_t digits = 0;
  int significant = 0;
  bool anyDigit = false;
  bool sawPoint = false;
  bool sawExponent = false;
  long long power = 0;  // of the last taken digit
  for (;;) {
    skip();
    if (pos >= text.size()) {
      break;
    }
    const auto c = static_cast<unsigned char>(text[pos]);
    if (isDigit(c)) {
      anyDigit = true;
      const int digit = c - '0';
      if (significant == 0 && digit == 0) {
        if (sawPoint) {
          --power;
        }
      } else if (significant < Significant) {
        digits = digits * 10 + static_cast<std::uint64_t>(digit);
        ++significant;
        if (sawPoint) {
          --power;
        }
      } else if (!sawPoint) {
        ++power;
      }
      ++pos;
    } else if (c == '.' && !sawPoint) {
      sawPoint = true;
      ++pos;
    } else {
      break;
    }
  }
  if (pos < text.size() &&
      (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
    sawExponent = true;
    ++pos;
    skip();
    bool exponentNegative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponentNegative = text[pos] == '-';
      ++pos;
    }
    // Far beyond any reachable power; keeps the sum from wrapping.
    constexpr long long ExponentCap = 100000;
    long long exponent = 0;
    for (;;) {
      skip();
      if (pos >= text.size() || !isDigit(static_cast<unsigned char>(text[pos]))) {
        break;
      }
      if (exponent < ExponentCap) {
        exponent = exponent * 10 + (text[pos] - '0');
      }
      ++pos;
    }
    power += exponentNegative ? -exponent : exponent;
  }

  const std::optional<double> scaled = WideDecimal::scaled(digits, power);
  if (!scaled) {
    RunError::raise(ErrorNumber::Overflow);
  }
  double value = *scaled;
  if (negative) {
    value = -value;
  }
  checkEndType(text, pos, anyDigit && !sawPoint && !sawExponent, value, false);
  return value;
}

Wide floor(Wide value) {
  if (std::isnan(value)) {
    RunError::raise(ErrorNumber::Overflow);
  }
  return std::floor(value);
}

namespace {

// The nearest whole number, ties to even, independent of the rounding mode.
Wide nearestEven(Wide value) {
  const Wide below = std::floor(value);
  const Wide fraction = value - below;  // exact
  if (fraction > 0.5L) {
    return below + 1.0L;
  }
  if (fraction < 0.5L) {
    return below;
  }
  return std::fmod(below, 2.0L) == 0.0L ? below : below + 1.0L;
}

template <typename Int>
Int roundTo(Wide value) {
  if (!std::isfinite(value)) {
    RunError::raise(ErrorNumber::Overflow);
  }
  const Wide rounded = nearestEven(value);
  if (rounded < static_cast<Wide>(std::numeric_limits<Int>::min()) ||
      rounded > static_cast<Wide>(std::numeric_limits<Int>::max())) {
    RunError::raise(ErrorNumber::Overflow);
  }
  return static_cast<Int>(rounded);
}

}  // namespace

std::int16_t roundToInt16(Wide value) {
  return roundTo<std::int16_t>(value);
}

std::int32_t roundToInt32(Wide value) {
  return roundTo<std::int32_t>(value);
}

float storeSingle(Wide value) {
  if (std::isnan(value) || std::fabs(value) >= SingleLimit) {
    RunError::raise(ErrorNumber::Overflow);
  }
  return static_cast<float>(value);
}

}  // namespace ages::NumText
