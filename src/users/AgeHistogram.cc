#include "users/AgeHistogram.h"

#include <cstddef>
#include <string>

#include "support/RunError.h"

namespace ages {

namespace {

// The birth year stands in characters 8 and 9 of the birth-date field.
constexpr std::size_t BirthYearStart = 7;
constexpr std::size_t BirthYearLength = 2;

// Today's year stands in characters 9 and 10 of the date text MM-DD-YYYY.
constexpr std::size_t TodayYearStart = 8;
constexpr std::size_t TodayYearLength = 2;

// A century, for two-digit years that lie in the previous one.
constexpr Wide Century = 100;

void appendDigits(std::string& text, int value, int digits) {
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  text += out;
}

// MM-DD-YYYY, each part with its leading zeros.
std::string dateText(const platform::LocalDate& date) {
  std::string text;
  appendDigits(text, date.month, 2);
  text += '-';
  appendDigits(text, date.day, 2);
  text += '-';
  appendDigits(text, date.year, 4);
  return text;
}

// The count index of an age. Ages from two-digit years are whole numbers
// (only a year text with a point gives tenths), and the nearest-even rounding
// of a whole number is the number itself, so that case needs no rounding.
std::int16_t indexOf(float age) {
  if (age > -32768.0F && age < 32768.0F) {
    const auto whole = static_cast<std::int16_t>(age);
    if (static_cast<float>(whole) == age) {
      return whole;
    }
  }
  return NumText::roundToInt16(age);
}

std::size_t checkedIndex(std::int16_t index) {
  if (index < 0 || index > AgeHistogram::MaximumAge) {
    RunError::raise(ErrorNumber::SubscriptOutOfRange, FailureSite::AgeOutsideTheTable);
  }
  return static_cast<std::size_t>(index);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of a digit character.
std::size_t digitValue(char digit) {
  return static_cast<std::size_t>(digit - '0');
}

}  // namespace

AgeHistogram::AgeHistogram() {
  indexTwoDigitYears();
}

void AgeHistogram::start(const platform::LocalDate& today) {
  const std::string text = dateText(today);
  todayYear_ = NumText::storeSingle(
      NumText::leadingValue(std::string_view(text).substr(TodayYearStart, TodayYearLength)));
  indexTwoDigitYears();
}

void AgeHistogram::indexTwoDigitYears() {
  for (std::size_t year = 0; year < twoDigitIndex_.size(); ++year) {
    twoDigitIndex_[year] = indexOfBirthYear(static_cast<float>(year));
  }
}

int AgeHistogram::indexOfBirthYear(float birthYear) const {
  float age = NumText::storeSingle(static_cast<Wide>(todayYear_) - static_cast<Wide>(birthYear));
  std::int16_t index = indexOf(age);
  if (index < 0) {
    // A birth year after today's two-digit year belongs to the previous
    // century.
    age = NumText::storeSingle(static_cast<Wide>(todayYear_) - static_cast<Wide>(birthYear) +
                               Century);
    index = indexOf(age);
  }
  return index < 0 || index > MaximumAge ? NoIndex : index;
}

void AgeHistogram::add(std::string_view birthDateField) {
  const std::string_view year = birthDateField.substr(BirthYearStart, BirthYearLength);
  // Two digits are the number they spell, as their leading numeric value
  // is: nothing follows them for a type check. That year's index is looked
  // up; any other year text takes the whole rule.
  const int index = year.size() == BirthYearLength && isDigit(year[0]) && isDigit(year[1])
                        ? twoDigitIndex_[digitValue(year[0]) * 10 + digitValue(year[1])]
                        : indexOfBirthYear(NumText::storeSingle(NumText::leadingValue(year)));
  if (index == NoIndex) {
    RunError::raise(ErrorNumber::SubscriptOutOfRange, FailureSite::AgeOutsideTheTable);
  }
  // A count is a whole number no larger than 2^24, for which the single
  // sum slot + 1 is the wide sum stored as a single: exact below 2^24, and
  // 2^24 again at 2^24, where the tie goes to the even value.
  float& slot = counts_[static_cast<std::size_t>(index)];
  slot += 1.0F;
  if (slot > maximum_) {
    maximum_ = slot;
  }
}

float AgeHistogram::count(Wide age) const {
  return counts_[checkedIndex(NumText::roundToInt16(age))];
}

}  // namespace ages
