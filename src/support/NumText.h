#pragma once

// The number conventions every count, position and output byte rests on.
// Stored numbers are single precision (float); expressions are evaluated on
// wide values (long double, a 64-bit significand) and rounded to single only
// when stored. Both are kept because the chart's bytes follow from exactly
// these roundings: a count stored as a single stops growing at 2^24 users,
// which bounds the scale; a row label is the text of the single k x scale,
// of seven significant digits; and the block rows floor(j / scale + 0.99)
// are taken on a wide quotient, which in single precision would put blocks
// on other rows from a scale of 13801 on. Every failure here raises a
// RunError.

#include <cstdint>
#include <string>
#include <string_view>

namespace ages {

using Wide = long double;

namespace NumText {

// The decimal text of a single value: a sign position ("-" or a blank), then
// the value rounded to 7 significant digits in plain, fraction or scientific
// form. 0.5 gives " .5", 12345678 gives " 1.234568E+07". The seventh digit
// goes up when the eighth is 5 or more. An infinite or NaN value, which no
// stored single holds, raises "Overflow".
[[nodiscard]] std::string decimalText(float value);

// decimalText without its sign position: 10 gives "10", -3 gives "3".
[[nodiscard]] std::string bareText(float value);

// decimalText followed by one blank: the form of a number shown on the console.
[[nodiscard]] std::string itemText(float value);

// The leading numeric value of a text, as a double: decimal with skipped
// blanks, tabs, line feeds and carriage returns, or a whole number after "&H",
// "&O" or "&". Raises "Overflow" beyond the double range and "Type mismatch"
// when the number is followed by a "%" or "&" it does not fit. Only the first
// 255 characters after the leading blanks, tabs and line feeds are examined.
// Allocates nothing.
[[nodiscard]] double leadingValue(std::string_view text);

// The greatest whole number not above the value, still wide; "Overflow" for
// a NaN.
[[nodiscard]] Wide floor(Wide value);

// The nearest integer, ties to even; "Overflow" when that integer lies
// outside the type's range, and for an infinite or NaN value.
[[nodiscard]] std::int16_t roundToInt16(Wide value);
[[nodiscard]] std::int32_t roundToInt32(Wide value);

// The nearest single value, ties to even; "Overflow" when that rounds beyond
// the largest single, and for a NaN. Tiny values become subnormal or zero.
[[nodiscard]] float storeSingle(Wide value);

}  // namespace NumText
}  // namespace ages
