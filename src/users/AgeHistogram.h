#pragma once

// Users counted per age, 0 to 100, in single precision, with the largest
// count. The age is today's two-digit year minus the two-digit birth year; an
// age below 0 belongs to the previous century and is counted 100 higher.

#include <array>
#include <string_view>

#include "platform/Outcomes.h"
#include "support/NumText.h"

namespace ages {

class AgeHistogram {
 public:
  static constexpr int MaximumAge = 100;

  // Empty, with today's year 0 until start.
  AgeHistogram();

  // Takes today's two-digit year from today's date (month, day, four-digit
  // year).
  void start(const platform::LocalDate& today);

  [[nodiscard]] float todayYear() const noexcept { return todayYear_; }

  // Counts one user from the 9-byte birth-date field (characters 8 and 9
  // hold the year). Raises "Type mismatch" for a year text that fails the
  // type check and "Subscript out of range" for an age above 100; the counts
  // are unchanged by a record that raises.
  void add(std::string_view birthDateField);

  // The count for an age; "Subscript out of range" outside 0 to 100.
  [[nodiscard]] float count(Wide age) const;

  // The largest count over all ages 0 to 100.
  [[nodiscard]] float maximum() const noexcept { return maximum_; }

 private:
  // The count index of a birth year, by the rule of add; NoIndex when the age
  // lies outside 0 to 100.
  static constexpr int NoIndex = -1;
  [[nodiscard]] int indexOfBirthYear(float birthYear) const;
  // Forms twoDigitIndex_ for today's year.
  void indexTwoDigitYears();

  float todayYear_ = 0;
  float maximum_ = 0;
  std::array<float, MaximumAge + 1> counts_{};
  // For each birth year written as two digits (00 to 99), its count index
  // for today's year, formed by indexOfBirthYear whenever today's year is
  // set: almost every record is counted by one look-up.
  std::array<int, 100> twoDigitIndex_{};
};

}  // namespace ages
