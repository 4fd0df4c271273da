// Counting users per age from their two-digit birth years.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "harness/Raised.h"
#include "support/NumText.h"
#include "support/RunError.h"
#include "users/AgeHistogram.h"

namespace ages {
namespace {

using test::raisedNumber;

// A birth-date field whose characters 8 and 9 are the given two bytes.
std::string fieldWithYear(std::string_view yearBytes) {
  std::string field =
      "\x08"
      "01-15-";
  field.append(yearBytes);
  return field;
}

platform::LocalDate dateInYear(int year) {
  return platform::LocalDate{3, 7, year};
}

std::array<float, AgeHistogram::MaximumAge + 1> countsOf(const AgeHistogram& histogram) {
  std::array<float, AgeHistogram::MaximumAge + 1> counts{};
  for (int age = 0; age <= AgeHistogram::MaximumAge; ++age) {
    counts[static_cast<std::size_t>(age)] = histogram.count(age);
  }
  return counts;
}

TEST(AgeHistogramStart, TodaysYearIsTheLastTwoDigitsOfTheDateText) {
  struct Case {
    platform::LocalDate date;
    float year;
  };
  const Case cases[] = {
      {{3, 7, 1995}, 95}, {{1, 1, 2000}, 0}, {{12, 31, 2024}, 24}, {{6, 15, 2009}, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date.year);
    AgeHistogram histogram;
    histogram.start(c.date);
    EXPECT_EQ(histogram.todayYear(), c.year);
  }
}

TEST(AgeHistogramStart, StartsEmpty) {
  AgeHistogram histogram;
  histogram.start(dateInYear(1995));
  EXPECT_EQ(histogram.maximum(), 0.0F);
  for (const float count : countsOf(histogram)) {
    EXPECT_EQ(count, 0.0F);
  }
}

// One birth year counted in a given year: the age it lands at, or the error
// that ends the run with the counts left as they were.
struct BirthYearCase {
  const char* name;
  int year;
  std::string yearBytes;
  std::optional<int> age;
  ErrorNumber error = ErrorNumber::UnprintableError;
};

const BirthYearCase BirthYearCases[] = {
    {"70 in 1995", 1995, "70", 25},
    {"70 in 2024 is from the previous century", 2024, "70", 54},
    {"24 in 2024", 2024, "24", 0},
    {"99 in 2000 is from the previous century", 2000, "99", 1},
    {"zero bytes in 1995", 1995, std::string(2, '\0'), 95},
    {"minus 5 in 1995", 1995, "-5", 100},
    {"minus 5 in 1996", 1996, "-5", std::nullopt, ErrorNumber::SubscriptOutOfRange},
    {"point 5 in 1995", 1995, ".5", 94},
    {"point 5 in 1996", 1996, ".5", 96},
    {"point 5 in 2000", 2000, ".5", 0},
    {"point 6 in 2000 rounds below 0: the previous century", 2000, ".6", 99},
    {"blank and 7", 1995, " 7", 88},
    {"7 and a zero byte", 1995, std::string("7\0", 2), 88},
    {"percent and 1", 1995, "%1", std::nullopt, ErrorNumber::TypeMismatch},
};

TEST(AgeHistogramAdd, BirthYearsLandAtTheirAgeOrEndTheRun) {
  for (const BirthYearCase& c : BirthYearCases) {
    SCOPED_TRACE(c.name);
    AgeHistogram histogram;
    histogram.start(dateInYear(c.year));
    // An earlier user, so that "unchanged" means more than "empty".
    histogram.add(fieldWithYear("50"));
    const auto before = countsOf(histogram);

    const int raised = raisedNumber([&] { histogram.add(fieldWithYear(c.yearBytes)); });
    auto expected = before;
    if (c.age) {
      EXPECT_EQ(raised, 0);
      expected[static_cast<std::size_t>(*c.age)] += 1;
    } else {
      EXPECT_EQ(raised, static_cast<int>(c.error));
    }
    EXPECT_EQ(countsOf(histogram), expected);
    EXPECT_EQ(histogram.maximum(), *std::max_element(expected.begin(), expected.end()));
  }
}

// Where the whole rule of the number conventions counts a birth year given
// as two bytes: their leading numeric value stored as a single, the age
// today's year minus it stored as a single, a negative index counted a
// century higher, the index the age rounded to 16 bits; no index outside 0
// to 100. Returns the index, or the error number the rule ends with.
struct RuleOutcome {
  std::optional<std::size_t> index;
  int error = 0;
};
RuleOutcome countedByTheWholeRule(std::string_view yearBytes, float todayYear) {
  RuleOutcome outcome;
  outcome.error = raisedNumber([&] {
    const float birthYear = NumText::storeSingle(NumText::leadingValue(yearBytes));
    const Wide wideAge = static_cast<Wide>(todayYear) - static_cast<Wide>(birthYear);
    std::int16_t index = NumText::roundToInt16(NumText::storeSingle(wideAge));
    if (index < 0) {
      index = NumText::roundToInt16(NumText::storeSingle(wideAge + 100));
    }
    if (index > AgeHistogram::MaximumAge) {
      RunError::raise(ErrorNumber::SubscriptOutOfRange, FailureSite::AgeOutsideTheTable);
    }
    outcome.index = static_cast<std::size_t>(index);
  });
  return outcome;
}

// Two-digit years are counted by a look-up made when today's year is set;
// every two-byte year text, digits or not, must land where the whole rule
// puts it, in years that put the century's turn at every place.
TEST(AgeHistogramAdd, EveryTwoByteYearLandsWhereTheWholeRuleSays) {
  for (const int today : {1995, 1996, 2000, 2001, 2024, 2049, 2050, 2098, 2099}) {
    SCOPED_TRACE(today);
    AgeHistogram histogram;
    histogram.start(dateInYear(today));
    std::array<float, AgeHistogram::MaximumAge + 1> expected{};
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        const std::string yearBytes{static_cast<char>(first), static_cast<char>(second)};
        const RuleOutcome rule = countedByTheWholeRule(yearBytes, histogram.todayYear());
        const int raised = raisedNumber([&] { histogram.add(fieldWithYear(yearBytes)); });
        ASSERT_EQ(raised, rule.error) << "bytes " << first << " " << second;
        if (rule.index) {
          expected[*rule.index] += 1;
          ASSERT_EQ(histogram.count(static_cast<Wide>(*rule.index)), expected[*rule.index])
              << "bytes " << first << " " << second;
        }
      }
    }
    EXPECT_EQ(countsOf(histogram), expected);
    EXPECT_EQ(histogram.maximum(), *std::max_element(expected.begin(), expected.end()));
  }
}

// A histogram that was never started counts as in year 0, by either path.
TEST(AgeHistogramAdd, BeforeStartTodaysYearIsZero) {
  for (const std::string_view yearBytes : {"00", "07", " 7", "99", ".5"}) {
    SCOPED_TRACE(yearBytes);
    AgeHistogram histogram;
    const RuleOutcome rule = countedByTheWholeRule(yearBytes, 0.0F);
    ASSERT_TRUE(rule.index.has_value());
    histogram.add(fieldWithYear(yearBytes));
    EXPECT_EQ(histogram.count(static_cast<Wide>(*rule.index)), 1.0F);
  }
}

TEST(AgeHistogramAdd, MaximumFollowsTheLargestCountOverAllAges) {
  AgeHistogram histogram;
  histogram.start(dateInYear(1995));
  // Ages 0 and 81 to 100 count for the maximum as much as the charted ones.
  const char* const years[] = {"95", "70", "95", "-5", "-5", "-5", "70", "70", "70", "14"};
  for (const char* year : years) {
    SCOPED_TRACE(year);
    histogram.add(fieldWithYear(year));
    const auto counts = countsOf(histogram);
    EXPECT_EQ(histogram.maximum(), *std::max_element(counts.begin(), counts.end()));
  }
  EXPECT_EQ(histogram.maximum(), 4.0F);
  EXPECT_EQ(histogram.count(0), 2.0F);
  EXPECT_EQ(histogram.count(100), 3.0F);
  EXPECT_EQ(histogram.count(25), 4.0F);
}

// A count is a single: it grows by 1 per user up to 2^24 and stays there,
// and the maximum with it.
TEST(AgeHistogramAdd, ACountStopsGrowingAt2To24) {
  AgeHistogram histogram;
  histogram.start(dateInYear(1995));
  const std::string field = fieldWithYear("70");
  constexpr long Limit = 1L << 24;
  for (long user = 1; user <= Limit - 1; ++user) {
    histogram.add(field);
  }
  EXPECT_EQ(histogram.count(25), static_cast<float>(Limit - 1));
  histogram.add(field);
  EXPECT_EQ(histogram.count(25), static_cast<float>(Limit));
  for (int more = 0; more < 3; ++more) {
    histogram.add(field);
    EXPECT_EQ(histogram.count(25), static_cast<float>(Limit));
  }
  EXPECT_EQ(histogram.maximum(), static_cast<float>(Limit));
}

TEST(AgeHistogramCount, IndexIsRoundedAndRangeChecked) {
  AgeHistogram histogram;
  histogram.start(dateInYear(1995));
  histogram.add(fieldWithYear("-5"));  // age 100
  histogram.add(fieldWithYear("95"));  // age 0
  struct Case {
    long double age;
    std::optional<float> count;
  };
  const Case cases[] = {
      {0, 1.0F},          {-0.5L, 1.0F},          {100, 1.0F},         {100.5L, 1.0F},
      {99.5L, 1.0F},      {0.5L, 1.0F},           {1.5L, 0.0F},        {-0.6L, std::nullopt},
      {-1, std::nullopt}, {100.6L, std::nullopt}, {101, std::nullopt}, {101.5L, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.age));
    float got = -1;
    const int raised = raisedNumber([&] { got = histogram.count(c.age); });
    if (c.count) {
      EXPECT_EQ(raised, 0);
      EXPECT_EQ(got, *c.count);
    } else {
      EXPECT_EQ(raised, static_cast<int>(ErrorNumber::SubscriptOutOfRange));
    }
  }
}

}  // namespace
}  // namespace ages
