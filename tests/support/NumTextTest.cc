/*
 * Checks the conversions between numbers and text and between number widths, with expected results
 * taken from worked tables and from two computations kept apart from the tested code. The decimal
 * text of a single is compared with a layout built from exact integer digits, which is first held
 * against the same worked table. The value read from a text is compared with the C library's long
 * double conversion, brought to the same two roundings. Failing input is run through raisedNumber,
 * which gives the number of the raised error, or 0 when none was raised. The tests share constant
 * tables but no changing state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "harness/Raised.h"
#include "support/NumText.h"
#include "support/RunError.h"

namespace ages {
namespace {

using namespace std::string_literals;

// Plain int, because the results of raisedNumber are compared with these and, where no error is
// expected, with 0.
constexpr int Overflow = static_cast<int>(ErrorNumber::Overflow);
constexpr int TypeMismatch = static_cast<int>(ErrorNumber::TypeMismatch);

using test::raisedNumber;

// --- Decimal text ----------------------------------------------------------

struct TextCase {
  float value;
  // The first character is the sign place: a minus or a blank.
  const char* text;
};

// Three tests read this table: the direct check, the check of the framed texts and the check of
// the reference. A value takes the exponent form when its first digit stands at 10^7 or above, or
// its last kept digit below 10^-7. So .0000001 stays plain, while 1.5E-07 needs an eighth decimal
// and 1.234567E-03 a ninth.
const TextCase DecimalTable[] = {
    {0.0F, " 0"},
    {5.0F, " 5"},
    {10.0F, " 10"},
    {-3.0F, "-3"},
    {0.5F, " .5"},
    {-0.25F, "-.25"},
    {123.456F, " 123.456"},
    {1000000.0F, " 1000000"},
    {1234567.0F, " 1234567"},
    {10000000.0F, " 1E+07"},
    {12345678.0F, " 1.234568E+07"},
    {0.0000001F, " .0000001"},
    {0.00000015F, " 1.5E-07"},
    {0.001234567F, " 1.234567E-03"},
    // The eighth digit 5 always rounds up; 12345675 and 12345665 are exact.
    {12345675.0F, " 1.234568E+07"},
    {12345665.0F, " 1.234567E+07"},
    // Negative zero is not negative.
    {-0.0F, " 0"},
    {16777216.0F, " 1.677722E+07"},
    {-1.0F, "-1"},
    {100.0F, " 100"},
    {0.1F, " .1"},
    {1e-10F, " 1E-10"},
    {3.4028235e38F, " 3.402823E+38"},
    {1e-45F, " 1.401298E-45"},
};

TEST(DecimalText, WorkedValues) {
  for (const TextCase& row : DecimalTable) {
    EXPECT_EQ(NumText::decimalText(row.value), row.text) << "value " << row.value;
  }
}

TEST(DecimalText, StoredHalfAboveSevenNinesCarriesToTenMillion) {
  // Singles between 2^23 and 2^24 are 1 apart, so 9999999.5 is a tie between 9999999 and 10000000
  // and goes to the even one. The carry happens in the storing; the text only sees 10000000.
  const float stored = NumText::storeSingle(9999999.5L);
  EXPECT_EQ(stored, 10000000.0F);
  EXPECT_EQ(NumText::decimalText(stored), " 1E+07");
}

TEST(DecimalText, BareAndItemTextsFrameTheDecimalText) {
  for (const TextCase& row : DecimalTable) {
    const std::string decimal = row.text;
    // The bare text is the decimal text without its first character, whether that is the blank or
    // the minus, so a negative value loses its sign here.
    EXPECT_EQ(NumText::bareText(row.value), decimal.substr(1));
    EXPECT_EQ(NumText::itemText(row.value), decimal + " ");
  }
  EXPECT_EQ(NumText::bareText(-3.0F), "3");
  EXPECT_EQ(NumText::bareText(-0.25F), ".25");
  EXPECT_EQ(NumText::bareText(0.0F), "0");
  EXPECT_EQ(NumText::itemText(10.0F), " 10 ");
  EXPECT_EQ(NumText::itemText(-3.0F), "-3 ");
}

TEST(DecimalText, WholeNumbersOfSevenDigitsArePlainDigits) {
  // Whole numbers below 2^24 are exact as singles, so the cast changes nothing. The step gives
  // 1263 values up to 9993778; the largest seven-digit number is not among them and is checked
  // after the loop.
  for (int n = 0; n <= 9999999; n += 7919) {
    EXPECT_EQ(NumText::bareText(static_cast<float>(n)), std::to_string(n));
  }
  EXPECT_EQ(NumText::bareText(9999999.0F), "9999999");
}

// An independent formulation of the decimal text: exact digits of the value
// from a little big-number expansion, the rounding done on an integer of the
// first seven digits, and the text laid out digit position by digit position.
class ReferenceText {
 public:
  // Takes finite values only. For 12345675 the exact digits are 12345675 with the first at 10^7;
  // 1234567 is kept, the eighth digit 5 raises it to 1234568, and since the first digit stands at
  // 10^7 the text is 1.234568E+07.
  static std::string of(float value) {
    // signbit is also true for negative zero, which must show a blank, hence the second condition.
    std::string text = std::signbit(value) && value != 0.0F ? "-" : " ";
    // Zero has to leave here: it has no leading digit, and the loop that strips trailing zeros
    // would not end on it.
    if (value == 0.0F) {
      return text + "0";
    }
    int leadPower = 0;
    const std::string exact = exactDigits(std::fabs(value), leadPower);
    std::string first16 = exact.substr(0, 16);
    // Short expansions such as the single digit of 5 are padded, so that seven digits can be cut
    // off and an eighth looked at.
    first16.resize(16, '0');

    std::uint32_t kept = static_cast<std::uint32_t>(std::stoul(first16.substr(0, 7)));
    // The power of ten of the seventh digit. For 0.5 the first digit stands at 10^-1, so this is
    // -7 with 5000000 kept; stripping six zeros leaves 5 at 10^-1.
    int lastPower = leadPower - 6;
    // The eighth digit alone decides, so an exact half goes up and never to the even neighbour.
    if (first16[7] >= '5') {
      ++kept;
    }
    // Seven nines rounded up give eight digits; the number is brought back to seven and the power
    // raised by one, which keeps the value.
    if (kept == 10000000U) {
      kept = 1000000U;
      ++lastPower;
    }
    // Ends because the first digit is not zero, so kept is at least 1000000 on entry.
    while (kept % 10 == 0) {
      kept /= 10;
      ++lastPower;
    }
    const std::string digits = std::to_string(kept);
    const int n = static_cast<int>(digits.size());
    const int top = lastPower + n - 1;  // power of ten of the first digit

    // Positions outside the kept digits read as zero. That fills 100, kept as the digit 1 at 10^2,
    // and the six places before the 1 in .0000001.
    auto digitAt = [&](int power) {
      const int index = top - power;
      return index >= 0 && index < n ? digits[static_cast<std::size_t>(index)] : '0';
    };
    // Plain digits need at most seven places before the point and at most seven after it; the test
    // is on the last kept digit, not on the size of the value.
    if (top >= 7 || lastPower < -7) {
      text += digits.substr(0, 1);
      if (n > 1) {
        text += "." + digits.substr(1);
      }
      std::string exponent = std::to_string(std::abs(top));
      // Pads the exponent to two digits, 7 becoming 07. The min keeps the unsigned subtraction
      // from going below zero.
      exponent.insert(0, 2 - std::min<std::size_t>(exponent.size(), 2), '0');
      return text + (top < 0 ? "E-" : "E+") + exponent;
    }
    // Does not run for values below 1, which is why no zero stands before the point.
    for (int power = top; power >= 0; --power) {
      text += digitAt(power);
    }
    if (lastPower < 0) {
      text += '.';
      for (int power = -1; power >= lastPower; --power) {
        text += digitAt(power);
      }
    }
    return text;
  }

 private:
  // All significant digits of a positive finite float, and the power of ten
  // of the first one.
  static std::string exactDigits(float magnitude, int& leadPower) {
    // Works without rounding: the float is split into a whole number and a power of two, and that
    // power is multiplied out in integers. For 0.5 the parts are 2^23 and 2^-24; 2^23 times 5^24
    // is 5 followed by 23 zeros, and with the scale of 10^-24 the first digit stands at 10^-1.
    int binaryExponent = 0;
    const float fraction = std::frexp(magnitude, &binaryExponent);
    // frexp gives a fraction from 0.5 up to but not including 1, and a single has at most 24
    // significant bits, so scaling by 2^24 gives a whole number and the cast drops nothing. This
    // holds for subnormals too.
    auto mantissa = static_cast<std::uint32_t>(std::ldexp(fraction, 24));
    int power2 = binaryExponent - 24;
    // Little-endian limbs of 10^9.
    std::vector<std::uint32_t> limbs{mantissa};
    // A limb below 10^9 times 2 or 5 fits easily in 64 bits, and the carry stays below the factor,
    // so one new limb is enough to take it.
    auto multiply = [&](std::uint32_t factor) {
      std::uint64_t carry = 0;
      for (std::uint32_t& limb : limbs) {
        const std::uint64_t product = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(product % 1000000000U);
        carry = product / 1000000000U;
      }
      if (carry != 0) {
        limbs.push_back(static_cast<std::uint32_t>(carry));
      }
    };
    // value = mantissa * 2^power2 = mantissa * 5^-power2 / 10^-power2
    const int scale10 = power2 < 0 ? power2 : 0;
    for (int i = 0; i < std::abs(power2); ++i) {
      multiply(power2 < 0 ? 5U : 2U);
    }
    // The top limb is written without leading zeros; those below it are padded to nine digits,
    // since a limb of 5 there means 000000005.
    std::string digits = std::to_string(limbs.back());
    for (std::size_t i = limbs.size() - 1; i-- > 0;) {
      std::string part = std::to_string(limbs[i]);
      digits += std::string(9 - part.size(), '0') + part;
    }
    // Must be counted before the trailing zeros are removed, because they are part of the length
    // that places the first digit.
    leadPower = static_cast<int>(digits.size()) - 1 + scale10;
    while (digits.size() > 1 && digits.back() == '0') {
      digits.pop_back();
    }
    return digits;
  }
};

// Holds the reference to the worked table, so that the comparisons further down have something to
// rest on.
TEST(DecimalText, ReferenceAgreesWithWorkedValues) {
  for (const TextCase& row : DecimalTable) {
    EXPECT_EQ(ReferenceText::of(row.value), row.text) << "value " << row.value;
  }
}

// Values near the places where the form or the rounding changes.
std::vector<float> boundaryValues() {
  // May hold duplicates and zeros, which are harmless to the comparison, but no infinities.
  std::vector<float> values;
  const float anchors[] = {999999.9F, 9999999.0F, 9999999.5F,  1e7F,        1.5e-7F,
                           1e-7F,     0.1F,       0.5F,        1.0F,        9.99999F,
                           99999.99F, 1234567.0F, 12345675.0F, 12345665.0F, 16777216.0F,
                           0.99F,     FLT_MAX,    FLT_MIN,     FLT_TRUE_MIN};
  // The only singles whose significant digits 9 to 16 are all nines: a
  // carry out of the sixteenth digit could only reach the eighth through them.
  for (std::uint32_t bits : {0x034007f9U, 0x372fc14fU, 0x37afc14fU, 0x62cde861U}) {
    values.push_back(std::bit_cast<float>(bits));
  }
  for (float anchor : anchors) {
    float up = anchor;
    float down = anchor;
    values.push_back(anchor);
    // 64 neighbours on each side. Steps up from FLT_MAX reach infinity and stay there, to be
    // removed at the end; steps down from the smallest subnormal reach zero and stay.
    for (int step = 0; step < 64; ++step) {
      up = std::nextafter(up, INFINITY);
      down = std::nextafter(down, 0.0F);
      values.push_back(up);
      values.push_back(down);
    }
  }
  for (int power = -45; power <= 38; ++power) {
    const float ten = std::strtof(("1e" + std::to_string(power)).c_str(), nullptr);
    for (float value : {ten, std::nextafter(ten, 0.0F), std::nextafter(ten, INFINITY),
                        9.9999995F * ten, 9.999999F * ten, 5.0F * ten}) {
      // At the ends of the range a product can be infinite and the neighbour below the smallest
      // subnormal is zero; both are left out.
      if (std::isfinite(value) && value > 0.0F) {
        values.push_back(value);
      }
    }
  }
  std::erase_if(values, [](float value) { return !std::isfinite(value); });
  return values;
}

TEST(DecimalText, MatchesReferenceNearBoundaries) {
  for (float value : boundaryValues()) {
    ASSERT_EQ(NumText::decimalText(value), ReferenceText::of(value))
        << "bits " << std::hex << std::bit_cast<std::uint32_t>(value);
    // The negative side is checked as well; for the zeros in the list this is negative zero.
    ASSERT_EQ(NumText::decimalText(-value), ReferenceText::of(-value));
  }
}

TEST(DecimalText, MatchesReferenceOnRandomSingles) {
  // The fixed seed makes a failure repeatable. Drawing bit patterns rather than values spreads the
  // singles over all exponents, subnormals included.
  std::mt19937 generator(20240229U);
  std::uniform_int_distribution<std::uint32_t> bits;
  int checked = 0;
  while (checked < 200000) {
    const float value = std::bit_cast<float>(bits(generator));
    // Infinities and NaNs are passed over without being counted, so 200000 finite values are
    // compared.
    if (!std::isfinite(value)) {
      continue;
    }
    ++checked;
    ASSERT_EQ(NumText::decimalText(value), ReferenceText::of(value))
        << "bits " << std::hex << std::bit_cast<std::uint32_t>(value);
  }
}

TEST(DecimalText, MatchesReferenceOnSmallFractions) {
  // Counts divided by the divisors the chart uses.
  for (int n = 1; n <= 2000; ++n) {
    for (int divisor : {2, 3, 7, 10, 20, 100}) {
      // The quotient is formed wide and rounded once to single, so 1/3 becomes 0.33333334 and its
      // text .3333333.
      const float value = NumText::storeSingle(static_cast<Wide>(n) / divisor);
      ASSERT_EQ(NumText::decimalText(value), ReferenceText::of(value)) << n << "/" << divisor;
    }
  }
}

TEST(DecimalText, NonFiniteValuesOverflow) {
  EXPECT_EQ(raisedNumber([] { return NumText::decimalText(INFINITY); }), Overflow);
  EXPECT_EQ(raisedNumber([] { return NumText::decimalText(NAN); }), Overflow);
}

// --- Leading numeric value ---------------------------------------------------

struct LeadingCase {
  // A std::string, since some rows hold zero bytes at which a C string would end.
  std::string text;
  double value;
};

TEST(LeadingValue, TwoByteTexts) {
  // The row of a zero byte and a 7 is written as two literals because \07 would be read as one
  // octal escape. An exponent mark or a base prefix with no digits after it adds nothing: 1E is 1
  // and &H is 0.
  const LeadingCase table[] = {
      {"07", 7.0},
      {" 7", 7.0},
      {"7 ", 7.0},
      {"7/", 7.0},
      {"/7", 0.0},
      {"\0\0"s, 0.0},
      {"7\0"s, 7.0},
      {"\0"
       "7"s,
       0.0},
      {".5", 0.5},
      {"-3", -3.0},
      {"1E", 1.0},
      {"&H", 0.0},
      {"&7", 7.0},
      {"&8", 0.0},
  };
  for (const LeadingCase& row : table) {
    ASSERT_EQ(row.text.size(), 2U);
    EXPECT_EQ(NumText::leadingValue(row.text), row.value) << "text [" << row.text << "]";
  }
}

TEST(LeadingValue, TwoByteTextsThatFailTheTypeCheck) {
  // A % or & that ends a number with no digits is refused, whereas &7 and 1% are numbers.
  for (const char* text : {"%1", "+%", ".&", "E%"}) {
    EXPECT_EQ(raisedNumber([&] { return NumText::leadingValue(text); }), TypeMismatch) << text;
  }
}

TEST(LeadingValue, EveryTwoDigitYearReadsAsItsNumber) {
  for (int year = 0; year < 100; ++year) {
    // The array has no terminating zero, so it is passed with its length.
    const char text[2] = {static_cast<char>('0' + year / 10), static_cast<char>('0' + year % 10)};
    EXPECT_EQ(NumText::leadingValue(std::string_view(text, 2)), year);
  }
}

TEST(LeadingValue, DecimalForms) {
  // Blanks are skipped inside a decimal number, so "1 2" is 12. The number ends at the first
  // character that cannot continue it: 1.2.3 gives 1.2, and an exponent without digits is dropped.
  const LeadingCase table[] = {
      {"", 0.0},
      {"     ", 0.0},
      {"\0\0\0\0"s, 0.0},
      {"1 2", 12.0},
      {"\r5", 5.0},
      {"\t\n 42", 42.0},
      {"1%", 1.0},
      {"- 5", -5.0},
      {"+ 1 . 5", 1.5},
      {"1.2.3", 1.2},
      {"2-", 2.0},
      {"1E+", 1.0},
      {"1 E 2", 100.0},
      {"1e-2", 0.01},
      {"1.5D1", 15.0},
      {"1.5d+1x", 15.0},
      {"E5", 0.0},
      {".E5", 0.0},
      {"-", 0.0},
      {".", 0.0},
      {"0E99999", 0.0},
      {"0.000125", 0.000125},
      {"000000000000000000000000000000000000012", 12.0},
      {"123456789012345678", 123456789012345678.0},
      // Digits after the eighteenth only count for the magnitude.
      {"1234567890123456789", 1234567890123456780.0},
      {"12345678901234567891234", 12345678901234567800000.0},
      {"1.23456789012345678999", 1.23456789012345678},
      {"1e-400", 0.0},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1.7976931348623157E308", 1.7976931348623157e308},
      // Above the largest double, but it still rounds to it.
      {"1.7976931348623158E308", DBL_MAX},
      {"7!", 7.0},
      {"7#", 7.0},
      {"32767%", 32767.0},
      {"-32768%", -32768.0},
      {"2147483647&", 2147483647.0},
      {"-2147483648&", -2147483648.0},
      {"1 %", 1.0},
  };
  for (const LeadingCase& row : table) {
    EXPECT_EQ(NumText::leadingValue(row.text), row.value) << "text [" << row.text << "]";
  }
}

TEST(LeadingValue, OtherBases) {
  // &H starts a hexadecimal number, &O or a bare & an octal one. Values from &H8000 to &HFFFF read
  // as negative 16-bit numbers, while &H10000 and above stay positive. Unlike in decimal numbers,
  // a blank after the prefix ends the number.
  const LeadingCase table[] = {
      {"&H1F", 31.0},    {"&h1f", 31.0},       {"&O17", 15.0},
      {"&o17", 15.0},    {"&17", 15.0},        {"&", 0.0},
      {"&HFFFF", -1.0},  {"&H8000", -32768.0}, {"&H7FFF", 32767.0},
      {"&177777", -1.0}, {"&H10000", 65536.0}, {"&HFFFFFFFF", 4294967295.0},
      {"&H1G", 1.0},     {"& 7", 0.0},         {"\t\n &H10", 16.0},
      {"&H 1", 0.0},     {"&H7FFF%", 32767.0}, {"&H7FFFFFFF&", 2147483647.0},
      {"&HFFFF&", -1.0}, {"&O8", 0.0},         {"&H10000000000000000", 18446744073709551616.0},
  };
  for (const LeadingCase& row : table) {
    EXPECT_EQ(NumText::leadingValue(row.text), row.value) << "text [" << row.text << "]";
  }
}

// Doubles just above 2^64 are 2^12 apart. A first rounding to 64 bits would drop the final 1 and
// turn the first text into the tie of the second, giving 2^64; the result 2^64 + 2^12 shows that
// there is only one rounding.
TEST(LeadingValue, LongHexadecimalRoundsOnceToDouble) {
  // 2^64 + 2^11 + 1 lies just above the midpoint between two doubles.
  EXPECT_EQ(NumText::leadingValue("&H10000000000000801"), 18446744073709555712.0);
  // 2^64 + 2^11 is the midpoint itself and goes to the even neighbour.
  EXPECT_EQ(NumText::leadingValue("&H10000000000000800"), 18446744073709551616.0);
}

TEST(LeadingValue, TypeMismatches) {
  // A % demands a whole number from -32768 to 32767, and & one from -2147483648 to 2147483647. A
  // point or an exponent is refused even when the value is whole, as in 1.0&. &H8000% fails
  // although &H8000 alone reads as -32768.
  for (const char* text :
       {"32768%", "-32769%", "1.5%", "1.%", "1E2%", "1e%", "%", "&H8000%", "&HFFFF%", "2147483648&",
        "-2147483649&", "1.0&", "&H80000000&", "+&", "1234567890123456789012%", "\r&H5"}) {
    EXPECT_EQ(raisedNumber([&] { return NumText::leadingValue(text); }), TypeMismatch) << text;
  }
}

TEST(LeadingValue, CarriageReturnIsNotALeadingBlank) {
  // A carriage return is skipped inside a decimal number only, so the
  // ampersand after it ends an empty decimal number instead of starting a
  // hexadecimal one.
  EXPECT_EQ(raisedNumber([] { return NumText::leadingValue("\r&H5"); }), TypeMismatch);
  EXPECT_EQ(NumText::leadingValue("\r\r5"), 5.0);
}

TEST(LeadingValue, Overflows) {
  // The last text lies just above the midpoint between the largest double and 2^1024; with a final
  // 8 instead of the 9 it lies below and still reads as DBL_MAX. The twenty-digit exponent has to
  // end as an overflow too, not wrap round.
  for (const char* text :
       {"1E309", "-1e309", "1.8e308", "1e99999999999999999999", "1.7976931348623159e308"}) {
    EXPECT_EQ(raisedNumber([&] { return NumText::leadingValue(text); }), Overflow) << text;
  }
}

TEST(LeadingValue, OnlyTheFirst255CharactersAfterLeadingBlanksCount) {
  const std::string blanks(300, ' ');
  EXPECT_EQ(NumText::leadingValue(blanks + "7"), 7.0);
  // 254 zeros and the 1 make 255 characters, so the 1 counts. With one zero more it is the 256th
  // and is not seen.
  EXPECT_EQ(NumText::leadingValue(std::string(254, '0') + "1"), 1.0);
  EXPECT_EQ(NumText::leadingValue(std::string(255, '0') + "1"), 0.0);
  EXPECT_EQ(NumText::leadingValue(blanks + std::string(254, '0') + "1"), 1.0);
  // Carriage returns are not leading blanks: they use up the 255.
  EXPECT_EQ(NumText::leadingValue(std::string(255, '\r') + "7"), 0.0);
  EXPECT_EQ(NumText::leadingValue(std::string(254, '\r') + "7"), 7.0);
  // The type check only sees characters within the 255.
  EXPECT_EQ(NumText::leadingValue("1.5" + std::string(252, ' ') + "%"), 1.5);
  EXPECT_EQ(raisedNumber([] { return NumText::leadingValue("1.5" + std::string(251, ' ') + "%"); }),
            TypeMismatch);
  // A long run of digits grows the magnitude without overflow.
  EXPECT_EQ(NumText::leadingValue("1" + std::string(254, '0')), 1e254);
}

// The value of a decimal text as its exact digits rounded once to a 64-bit
// significand and then to double, from the C library's own conversion to
// long double. Where long double has that significand (x86-64) it is the
// conversion itself; where it is wider (arm64, s390x) its value is rounded
// to 64 bits first, which is the same but within 2^-113 of a 64-bit midpoint.
double referenceValue(const std::string& digits, int power, bool negative) {
  // The digits are written as a whole number, so power must already allow for the places after the
  // point.
  const std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(power);
  long double wide = std::strtold(text.c_str(), nullptr);
  // Zero and infinity are left alone: they need no rounding, and frexp gives no defined exponent
  // for infinity.
  if (LDBL_MANT_DIG > 64 && std::isfinite(wide) && wide != 0) {
    int exponent = 0;
    const long double fraction = std::frexp(wide, &exponent);
    // The fraction is scaled to a whole number of 64 bits, rounded there with ties to even, and
    // scaled back. The cast on return is the second rounding.
    wide = std::ldexp(std::nearbyint(std::ldexp(fraction, 64)), exponent - 64);
  }
  return static_cast<double>(wide);
}

TEST(LeadingValue, MatchesWideConversionOnRandomNumbers) {
  if (LDBL_MANT_DIG < 64) {
    GTEST_SKIP() << "long double is the double itself here (32-bit ARM): no conversion with a "
                    "64-bit significand to compare with; the table of double roundings checks it";
  }
  std::mt19937 generator(77U);
  std::uniform_int_distribution<int> digitCount(1, 18);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> pointAt(0, 20);
  std::uniform_int_distribution<int> exponent(-330, 330);
  for (int round = 0; round < 100000; ++round) {
    std::string digits;
    const int count = digitCount(generator);
    for (int i = 0; i < count; ++i) {
      digits += static_cast<char>('0' + digit(generator));
    }
    // The point may fall before the first digit or after the last, so texts such as .12E3 and
    // 12.E3 occur.
    const int point = std::min(pointAt(generator), count);
    // Every third round uses exponents from -330 to 330 and so reaches overflow and underflow; the
    // others are divided down to -27 to 27.
    const int written = exponent(generator) / (round % 3 == 0 ? 1 : 12);
    const bool negative = round % 2 == 1;
    const std::string text =
        (negative ? "-" : "") + digits.substr(0, static_cast<std::size_t>(point)) + "." +
        digits.substr(static_cast<std::size_t>(point)) + "E" + std::to_string(written);
    // Moves the point behind the last digit: 12.345E3 has three digits after its point, so it is
    // 12345 with power 0.
    const int power = written - (count - point);
    const double expected = referenceValue(digits, power, negative);
    // Where the reference leaves the double range, an overflow must be raised instead of a value.
    if (!std::isfinite(expected) || std::fabs(expected) > DBL_MAX) {
      EXPECT_EQ(raisedNumber([&] { return NumText::leadingValue(text); }), Overflow) << text;
      continue;
    }
    double actual = 0.0;
    // Checked before the value, because after a raised error actual would still be 0.
    ASSERT_EQ(raisedNumber([&] { actual = NumText::leadingValue(text); }), 0) << text;
    ASSERT_EQ(actual, expected) << text;
  }
}

TEST(LeadingValue, WideRoundingComesBeforeDoubleRounding) {
  // Each of these rounds with a 64-bit significand to a value halfway between
  // two doubles, which then goes to the even one; rounding the exact value
  // straight to double gives the other neighbour.
  const struct {
    const char* text;
    double value;
  } table[] = {{"579730159657.130188", 0x1.0df538705242ap+39},
               {"793569563659657594E6", 0x1.5016fc07c96d2p+79},
               // Powers of ten beyond 10^27, which no 64-bit significand holds.
               {"233231120232279167E56", 0x1.a669c9c845ad8p+243},
               {"233825439841318422E276", 0x1.76e683257e326p+974},
               {"775245227867247230E-35", 0x1.1e03d773357bap-57},
               {"481079115528313703E-49", 0x1.f394c4058a47cp-105},
               {"337235601063533867E-306", 0x1.a4aaf1ed3a0dep-959},
               {"777779810834313536E-324", 0x1.17a45297e4c76p-1017}};
  for (const auto& row : table) {
    EXPECT_EQ(NumText::leadingValue(row.text), row.value) << row.text;
    // Shows that the row tells the two ways apart: a single rounding to double gives another
    // value.
    EXPECT_NE(std::strtod(row.text, nullptr), row.value) << row.text;
  }
}

// --- Floor and rounding to integers ---------------------------------------------

TEST(Floor, RoundsTowardMinusInfinityAndStaysWide) {
  // The negative rows tell a floor from a cut toward zero. 16777217 does not exist as a single, so
  // the last row would fail if the result were narrowed.
  const struct {
    Wide value;
    Wide floor;
  } table[] = {{2.5L, 2.0L},
               {-2.5L, -3.0L},
               {7.0L, 7.0L},
               {0.0L, 0.0L},
               {-0.1L, -1.0L},
               {0.999999999L, 0.0L},
               {16777217.5L, 16777217.0L}};
  for (const auto& row : table) {
    EXPECT_EQ(NumText::floor(row.value), row.floor) << static_cast<double>(row.value);
  }
  const Wide ten = 10.0L;
  // A quotient equals its floor exactly when the division comes out even, as 10/10 does and 11/10
  // does not.
  EXPECT_EQ(NumText::floor(Wide{10} / ten), Wide{10} / ten);
  EXPECT_NE(NumText::floor(Wide{11} / ten), Wide{11} / ten);
  // The single constant 0.99 lies a little above 0.99.
  const Wide nearlyOne = 0.99F;
  // The sum is about 1.0000000095, so its floor is 1 although 1/100 itself is not exact.
  EXPECT_EQ(NumText::floor(Wide{1} / Wide{100} + nearlyOne), 1.0L);
  EXPECT_EQ(raisedNumber([] { return NumText::floor(NAN); }), Overflow);
}

struct RoundCase {
  Wide value;
  // 32 bits, so that one table serves both widths.
  std::int32_t rounded;
};

TEST(RoundToInteger, TiesGoToEven) {
  // Ties go to the even neighbour: 94.5 to 94 but 95.5 to 96. In the last row -32768.5 lies
  // outside 16 bits, yet its rounded result is in range and accepted.
  const RoundCase table[] = {{0.5L, 0},         {1.5L, 2},          {2.5L, 2},    {-1.5L, -2},
                             {94.5L, 94},       {95.5L, 96},        {-0.5L, 0},   {0.49999L, 0},
                             {0.5001L, 1},      {-2.5L, -2},        {-2.51L, -3}, {7.0L, 7},
                             {32767.4L, 32767}, {-32768.5L, -32768}};
  for (const RoundCase& row : table) {
    EXPECT_EQ(NumText::roundToInt16(row.value), row.rounded) << static_cast<double>(row.value);
    EXPECT_EQ(NumText::roundToInt32(row.value), row.rounded) << static_cast<double>(row.value);
  }
  EXPECT_EQ(NumText::roundToInt32(2147483647.4L), 2147483647);
  EXPECT_EQ(NumText::roundToInt32(-2147483648.5L), -2147483647 - 1);
  EXPECT_EQ(NumText::roundToInt32(16777217.0L), 16777217);
}

TEST(RoundToInteger, RangeTestAppliesToTheRoundedResult) {
  // 32767.5 is a tie that goes to the even 32768 and so leaves the range, while 32767.4 in the
  // table above stays in it.
  for (Wide value : {32767.5L, -32768.51L, 32768.0L, 1e10L, -1e30L}) {
    EXPECT_EQ(raisedNumber([&] { return NumText::roundToInt16(value); }), Overflow)
        << static_cast<double>(value);
  }
  for (Wide value : {2147483647.5L, -2147483648.51L, 4294967296.0L}) {
    EXPECT_EQ(raisedNumber([&] { return NumText::roundToInt32(value); }), Overflow)
        << static_cast<double>(value);
  }
  for (Wide value :
       {static_cast<Wide>(NAN), static_cast<Wide>(INFINITY), -static_cast<Wide>(INFINITY)}) {
    EXPECT_EQ(raisedNumber([&] { return NumText::roundToInt16(value); }), Overflow);
    EXPECT_EQ(raisedNumber([&] { return NumText::roundToInt32(value); }), Overflow);
  }
}

// --- Storing as single ------------------------------------------------------------

TEST(StoreSingle, RoundsToNearestTiesToEven) {
  // From 2^24 on singles are 2 apart. 16777217 is a tie that goes down to 16777216, and 16777219
  // one that goes up to 16777220, the neighbours with even significands.
  const Wide big = 16777216.0L;
  EXPECT_EQ(NumText::storeSingle(big + 1.0L), 16777216.0F);
  EXPECT_EQ(NumText::storeSingle(big + 3.0L), 16777220.0F);
  EXPECT_EQ(NumText::storeSingle(9999999.5L), 10000000.0F);
  EXPECT_EQ(NumText::storeSingle(Wide{1} / Wide{10}), 0.1F);
  EXPECT_EQ(NumText::storeSingle(-2.5L), -2.5F);
  EXPECT_EQ(NumText::storeSingle(static_cast<Wide>(FLT_MAX)), FLT_MAX);
  // Just below the point where the rounding reaches infinity.
  EXPECT_EQ(NumText::storeSingle(std::nextafter(0x1.ffffffp127L, 0.0L)), FLT_MAX);
}

TEST(StoreSingle, TinyMagnitudesBecomeSubnormalOrZero) {
  EXPECT_EQ(NumText::storeSingle(1e-40L), 1e-40F);
  EXPECT_GT(NumText::storeSingle(1e-40L), 0.0F);
  // Below half of the smallest subnormal the result is zero and no error is raised. The
  // comparisons with 0.0F accept either sign of zero.
  EXPECT_EQ(NumText::storeSingle(1e-50L), 0.0F);
  EXPECT_EQ(NumText::storeSingle(-1e-50L), 0.0F);
}

TEST(StoreSingle, BeyondTheSingleRangeOverflows) {
  // 0x1.ffffffp127 is the midpoint between FLT_MAX and 2^128. The tie goes to the even side, which
  // is out of range, so this is the smallest magnitude that overflows.
  for (Wide value : {0x1.ffffffp127L, -0x1.ffffffp127L, 1e39L, 1e300L, static_cast<Wide>(INFINITY),
                     static_cast<Wide>(NAN)}) {
    EXPECT_EQ(raisedNumber([&] { return NumText::storeSingle(value); }), Overflow)
        << static_cast<double>(value);
  }
}

}  // namespace
}  // namespace ages
