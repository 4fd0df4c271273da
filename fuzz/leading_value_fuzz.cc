// Feeds arbitrary bytes to NumText::leadingValue. A RunError (Overflow or
// Type mismatch) is an expected outcome; anything else that escapes, a
// non-finite result or a wrong value for a plain run of digits is a fault.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/NumText.h"
#include "support/RunError.h"

namespace {

// The whole number written by a text of 1 to 15 decimal digits alone, or -1.
double plainDigitsValue(std::string_view text) {
  if (text.empty() || text.size() > 15) {
    return -1.0;
  }
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return -1.0;
    }
    value = value * 10 + (c - '0');
  }
  return static_cast<double>(value);
}

bool isSkipped(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  double value = 0.0;
  try {
    value = ages::NumText::leadingValue(text);
  } catch (const ages::RunError& error) {
    const auto number = error.number();
    if (number != static_cast<int>(ages::ErrorNumber::Overflow) &&
        number != static_cast<int>(ages::ErrorNumber::TypeMismatch)) {
      std::abort();
    }
    // Only a text with a "%" or "&" in it can fail the type check.
    if (number == static_cast<int>(ages::ErrorNumber::TypeMismatch) &&
        text.find_first_of("%&") == std::string_view::npos) {
      std::abort();
    }
    return 0;
  }
  if (!std::isfinite(value)) {
    std::abort();
  }
  const double digits = plainDigitsValue(text);
  if (digits >= 0.0 && value != digits) {
    std::abort();
  }
  // Without a "&" the text is decimal, and its value does not change when
  // the blanks, tabs, line feeds and carriage returns are taken out, as long
  // as nothing beyond the examined 255 characters moves in.
  if (size <= 255 && text.find('&') == std::string_view::npos) {
    char squeezed[255];
    std::size_t length = 0;
    for (const char c : text) {
      if (!isSkipped(c)) {
        squeezed[length++] = c;
      }
    }
    const double again = ages::NumText::leadingValue(std::string_view(squeezed, length));
    if (again != value) {
      std::abort();
    }
  }
  // A minus sign in front of a decimal number negates it and never makes it
  // fail the type check.
  if (size > 0 && size < 255 &&
      (text.front() == '.' || (text.front() >= '0' && text.front() <= '9'))) {
    char negated[255];
    negated[0] = '-';
    std::memcpy(negated + 1, data, size);
    const double opposite = ages::NumText::leadingValue(std::string_view(negated, size + 1));
    if (opposite != -value) {
      std::abort();
    }
  }
  // A single value stored from the result always has a decimal text.
  if (std::fabs(value) < 3.4e38) {
    const float stored = ages::NumText::storeSingle(value);
    if (ages::NumText::decimalText(stored).empty()) {
      std::abort();
    }
  }
  return 0;
}
