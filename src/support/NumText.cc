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

bool isDecimalSkip(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isLeadingSkip(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string decimalText(float value) {
  if (std::isnan(value) || std::isinf(value)) {
    RunError::raise(ErrorNumber::Overflow, FailureSite::DecimalTextOfNoNumber);
  }
  std::string text(1, value < 0.0F ? '-' : ' ');
  if (value == 0.0F) {
    text += '0';
    return text;
  }
  const RoundedDigits rounded = roundedDigits(std::fabs(value));
  const std::string_view digits(rounded.digits.data(), rounded.count);
  const int count = static_cast<int>(rounded.count);
  const int lastPower = rounded.leadPower - (count - 1);  // power of ten of the last digit
  if (std::abs(lastPower) > 7 || lastPower + count > 7) {
    text += digits.front();
    if (count > 1) {
      text += '.';
      text += digits.substr(1);
    }
    appendExponent(text, lastPower + count - 1);
  } else if (lastPower + count > 0) {
    if (lastPower >= 0) {
      text += digits;
      text.append(static_cast<std::size_t>(lastPower), '0');
    } else {
      const std::size_t whole = rounded.count - static_cast<std::size_t>(-lastPower);
      text += digits.substr(0, whole);
      text += '.';
      text += digits.substr(whole);
    }
  } else {
    text += '.';
    text.append(static_cast<std::size_t>(-(lastPower + count)), '0');
    text += digits;
  }
  return text;
}

std::string bareText(float value) {
  return decimalText(value).substr(1);
}

std::string itemText(float value) {
  return decimalText(value) + ' ';
}

// The leading numeric value of a text, read in its steps: the part examined,
// then either a number in another base or a decimal number (sign, digits and
// point, exponent), then the type check on the character it ended at.

namespace {

// A number's end: its value, where in the text it ended, and whether it was
// written as digits only (at least one digit, no point, no exponent).
struct ReadNumber {
  double value = 0.0;
  std::size_t end = 0;
  bool digitsOnly = false;
};

// The part of the text that is examined: the first 255 characters after any
// leading blanks, tabs and line feeds. A carriage return is not skipped here.
std::string_view examinedPart(std::string_view text) {
  constexpr std::size_t Examined = 255;
  std::size_t start = 0;
  while (start < text.size() && isLeadingSkip(static_cast<unsigned char>(text[start]))) {
    ++start;
  }
  return text.substr(start, Examined);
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

// A whole number in another base, from the text after its "&": "H" or "h"
// reads hexadecimal digits, "O" or "o" octal digits, and anything else octal
// digits from that character on. Nothing is skipped, the first character
// that is not a digit of the base ends it, and no digit reads as 0. A
// result that fits in 16 bits is a 16-bit signed number (&HFFFF is -1);
// beyond 64 bits it is rounded once to a double, and beyond the double
// range it raises "Overflow".
ReadNumber otherBaseNumber(std::string_view text) {
  std::size_t pos = 1;
  int base = 8;
  if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) {
    ++pos;
  }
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
  ReadNumber number;
  number.end = pos;
  if (shift == 0) {
    number.value =
        bits <= 0xFFFF
            ? static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)))
            : static_cast<double>(bits);
    return number;
  }
  const long double wide = std::ldexp(static_cast<long double>(bits | (sticky ? 1U : 0U)), shift);
  if (wide >= DoubleLimit) {
    RunError::raise(ErrorNumber::Overflow, FailureSite::OtherBaseTooLarge);
  }
  number.value = static_cast<double>(wide);
  return number;
}

// Where a decimal number is being read. Blanks, tabs, line feeds and
// carriage returns are skipped wherever they stand, so `next` always looks
// past them.
class DecimalCursor {
 public:
  static constexpr int End = -1;

  explicit DecimalCursor(std::string_view text) noexcept : text_(text) {}

  // The next character that is not skipped, or End at the end of the text.
  int next() noexcept {
    while (pos_ < text_.size() && isDecimalSkip(static_cast<unsigned char>(text_[pos_]))) {
      ++pos_;
    }
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : End;
  }
  // Takes the character `next` gave.
  void take() noexcept { ++pos_; }
  [[nodiscard]] std::size_t place() const noexcept { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Sign: an optional "+" or "-" stands first; true when it is "-".
bool readSign(DecimalCursor& cursor) {
  const int c = cursor.next();
  if (c == '+' || c == '-') {
    cursor.take();
    return c == '-';
  }
  return false;
}

// The digits and point of a decimal number: the significant digits as a
// whole number and the power of ten of the last one taken.
struct Mantissa {
  std::uint64_t digits = 0;
  long long power = 0;
  bool anyDigit = false;
  bool point = false;
};

// Digits and point: digits with at most one point; a second point or any
// other character ends them. Leading zeros are not significant (after the
// point they still move its place); the first 18 significant digits are
// taken exactly, and later ones only count for the magnitude.
Mantissa readMantissa(DecimalCursor& cursor) {
  constexpr int Significant = 18;
  Mantissa mantissa;
  int significant = 0;
  for (int c = cursor.next(); c != DecimalCursor::End; c = cursor.next()) {
    if (isDigit(static_cast<unsigned char>(c))) {
      mantissa.anyDigit = true;
      const int digit = c - '0';
      if (significant == 0 && digit == 0) {
        mantissa.power -= mantissa.point ? 1 : 0;
      } else if (significant < Significant) {
        mantissa.digits = mantissa.digits * 10 + static_cast<std::uint64_t>(digit);
        ++significant;
        mantissa.power -= mantissa.point ? 1 : 0;
      } else if (!mantissa.point) {
        ++mantissa.power;
      }
    } else if (c == '.' && !mantissa.point) {
      mantissa.point = true;
    } else {
      break;
    }
    cursor.take();
  }
  return mantissa;
}

// The power of ten an exponent adds, when the number has one.
struct Exponent {
  bool present = false;
  long long power = 0;
};

// Exponent: the letter E or D in either case always begins one, even when
// no digit follows it; then an optional sign and decimal digits. A sign
// alone does not begin one.
Exponent readExponent(DecimalCursor& cursor) {
  // Far beyond any reachable power; keeps the sum from wrapping.
  constexpr long long ExponentCap = 100000;
  Exponent exponent;
  const int letter = cursor.next();
  if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') {
    return exponent;
  }
  cursor.take();
  exponent.present = true;
  const bool negative = readSign(cursor);
  for (int c = cursor.next(); c != DecimalCursor::End && isDigit(static_cast<unsigned char>(c));
       c = cursor.next()) {
    if (exponent.power < ExponentCap) {
      exponent.power = exponent.power * 10 + (c - '0');
    }
    cursor.take();
  }
  if (negative) {
    exponent.power = -exponent.power;
  }
  return exponent;
}

// A decimal number: sign, digits and point, exponent. Its value is the
// significant digits times the power of ten that the point and the exponent
// give, rounded to the nearest double; a number without a significant digit
// is 0 whatever follows. Beyond the double range it raises "Overflow"; below
// it, it is 0.
ReadNumber decimalNumber(std::string_view text) {
  DecimalCursor cursor(text);
  const bool negative = readSign(cursor);
  const Mantissa mantissa = readMantissa(cursor);
  const Exponent exponent = readExponent(cursor);
  ReadNumber number;
  const std::optional<double> scaled =
      WideDecimal::scaled(mantissa.digits, mantissa.power + exponent.power);
  if (!scaled) {
    RunError::raise(ErrorNumber::Overflow, FailureSite::DecimalTooLarge);
  }
  number.value = *scaled;
  if (negative) {
    number.value = -number.value;
  }
  number.end = cursor.place();
  number.digitsOnly = mantissa.anyDigit && !mantissa.point && !exponent.present;
  return number;
}

// The type check on the character at which a number ended. After "%" a
// decimal number must be digits only within -32768 to 32767, and a number in
// another base within 0 to 32767; after "&" a decimal number must be digits
// only within 32 signed bits, and a number in another base below 2^31.
// Otherwise it raises "Type mismatch"; any other character passes.
void checkEndType(std::string_view text, const ReadNumber& number, bool otherBase) {
  if (number.end >= text.size()) {
    return;
  }
  const double value = number.value;
  bool fits = true;
  if (text[number.end] == '%') {
    fits = otherBase ? (value >= 0.0 && value <= 32767.0)
                     : (number.digitsOnly && value >= -32768.0 && value <= 32767.0);
  } else if (text[number.end] == '&') {
    fits = otherBase ? (value < 2147483648.0)
                     : (number.digitsOnly && value >= -2147483648.0 && value <= 2147483647.0);
  }
  if (!fits) {
    RunError::raise(ErrorNumber::TypeMismatch, text[number.end] == '%'
                                                   ? FailureSite::IntegerMarkDoesNotFit
                                                   : FailureSite::LongMarkDoesNotFit);
  }
}

}  // namespace

double leadingValue(std::string_view text) {
  text = examinedPart(text);
  const bool otherBase = !text.empty() && text[0] == '&';
  const ReadNumber number = otherBase ? otherBaseNumber(text) : decimalNumber(text);
  checkEndType(text, number, otherBase);
  return number.value;
}

Wide floor(Wide value) {
  if (std::isnan(value)) {
    RunError::raise(ErrorNumber::Overflow, FailureSite::FloorOutOfRange);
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
    RunError::raise(ErrorNumber::Overflow, FailureSite::RoundingOfNoNumber);
  }
  const Wide rounded = nearestEven(value);
  if (rounded < static_cast<Wide>(std::numeric_limits<Int>::min()) ||
      rounded > static_cast<Wide>(std::numeric_limits<Int>::max())) {
    RunError::raise(ErrorNumber::Overflow, FailureSite::RoundingOutOfRange);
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
    RunError::raise(ErrorNumber::Overflow, FailureSite::StoreOutOfRange);
  }
  return static_cast<float>(value);
}

}  // namespace ages::NumText
