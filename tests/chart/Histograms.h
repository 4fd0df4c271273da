#pragma once

// Age histograms with chosen counts, filled the way a walk fills them: one
// birth-date field per user, counted on a fixed day of 2095 (today's
// two-digit year 95).

#include <cstddef>
#include <string>

#include "chart/ExpectedChart.h"
#include "platform/Clock.h"
#include "users/AgeHistogram.h"

namespace ages::test {

inline constexpr int HistogramYear = 95;

// The 9-byte birth-date field of a user of the given age (0 to 100) when
// today's two-digit year is 95.
inline std::string birthDateFieldForAge(int age) {
  const int birthYear = HistogramYear - age;
  std::string year;
  if (birthYear >= 0) {
    year = {static_cast<char>('0' + birthYear / 10), static_cast<char>('0' + birthYear % 10)};
  } else {
    year = {'-', static_cast<char>('0' - birthYear)};
  }
  return std::string(
             "\x08"
             "01-15-") +
         year;
}

inline AgeHistogram histogramOf(const AgeCounts& counts) {
  AgeHistogram histogram;
  histogram.start(platform::LocalDate{1, 15, 2000 + HistogramYear});
  for (int age = 0; age <= 100; ++age) {
    const std::string field = birthDateFieldForAge(age);
    for (std::uint32_t i = 0; i < counts[static_cast<std::size_t>(age)]; ++i) {
      histogram.add(field);
    }
  }
  return histogram;
}

inline AgeCounts countsOf(std::initializer_list<std::pair<int, std::uint32_t>> ageCounts) {
  AgeCounts counts{};
  for (const auto& [age, count] : ageCounts) {
    counts.at(static_cast<std::size_t>(age)) = count;
  }
  return counts;
}

// 57 users at age 25 and 12 at age 30: scale 3, 69 blocks, 1828 bytes.
inline const AgeCounts TwoColumns = countsOf({{25, 57}, {30, 12}});
// No user at the drawn ages 1 to 80.
inline const AgeCounts NoBlocks = countsOf({{90, 1}});

}  // namespace ages::test
