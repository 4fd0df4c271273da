/*
 * Checks how a chart's scale, labels, axis texts and block rows follow from the counts, first
 * through ChartLayout and then on the whole-number arithmetic of BlockPositions. The scale depends
 * on the largest count alone, so many tests place a single count at an undrawn age just to choose
 * a scale. From the scale come the row labels and the row of each block, counted upwards from row
 * 21 as 21 - floor(block / scale + 0.99). The later tests compare the whole-number form of that
 * step with floating-point evaluations around each change of row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "chart/BlockPositions.h"
#include "chart/ChartLayout.h"
#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "support/NumText.h"

namespace ages {
namespace {

using test::AgeCounts;
using test::countsOf;
using test::histogramOf;

// A histogram whose largest count, at an age the chart does not draw, is m.
ChartLayout layoutWithMaximum(std::uint32_t m) {
  return ChartLayout::build(histogramOf(countsOf({{90, m}})));
}

std::string padded(std::uint64_t value) {
  std::string text = std::to_string(value);
  // Fills on the left up to four characters, so 54 becomes two spaces and 54, while a longer
  // number such as 10008 passes through unchanged.
  while (text.size() < 4) {
    text.insert(0, " ");
  }
  return text;
}

// The expected scales are floor(maximum / 20) + 1: 19 gives 0 + 1 = 1, 20 gives 1 + 1 = 2 and
// 11100 gives 555 + 1 = 556. The pairs 19 and 20, and 1999 and 2000, stand on either side of a
// step.
TEST(ChartLayoutScale, FollowsTheLargestCount) {
  const struct {
    std::uint32_t maximum;
    std::uint32_t scale;
  } cases[] = {{0, 1}, {19, 1}, {20, 2}, {39, 2}, {57, 3}, {1999, 100}, {2000, 101}, {11100, 556}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maximum);
    EXPECT_EQ(layoutWithMaximum(c.maximum).scale(), c.scale);
  }
}

TEST(ChartLayoutScale, CountsAgesOutsideTheColumns) {
  // Age 0 and ages above 80 are never drawn but still set the scale.
  EXPECT_EQ(ChartLayout::build(histogramOf(countsOf({{0, 40}, {25, 1}}))).scale(), 3u);
  EXPECT_EQ(ChartLayout::build(histogramOf(countsOf({{100, 60}, {25, 1}}))).scale(), 4u);
}

TEST(ChartLayoutLabels, AreMultiplesOfTheScalePaddedToFourCharacters) {
  // These maxima give the scales 1, 2, 3 and 101. The largest label among them is 18 x 101 = 1818,
  // so all of them fit the four characters.
  for (const std::uint32_t maximum : {0u, 20u, 57u, 2000u}) {
    const ChartLayout layout = layoutWithMaximum(maximum);
    for (int k = 1; k <= ChartLayout::LabelCount; ++k) {
      SCOPED_TRACE(testing::Message() << "maximum " << maximum << " label " << k);
      EXPECT_EQ(layout.rowLabel(k), padded(static_cast<std::uint64_t>(k) * layout.scale()));
    }
  }
}

TEST(ChartLayoutLabels, ValuesOfScales3And1) {
  const ChartLayout scale3 = layoutWithMaximum(57);
  EXPECT_EQ(scale3.rowLabel(1), "   3");
  EXPECT_EQ(scale3.rowLabel(2), "   6");
  EXPECT_EQ(scale3.rowLabel(18), "  54");
  const ChartLayout scale1 = layoutWithMaximum(1);
  EXPECT_EQ(scale1.rowLabel(1), "   1");
  EXPECT_EQ(scale1.rowLabel(18), "  18");
}

TEST(ChartLayoutLabels, FiveCharacterLabelsAreKeptWhole) {
  const ChartLayout layout = layoutWithMaximum(11100);
  ASSERT_EQ(layout.scale(), 556u);
  EXPECT_EQ(layout.rowLabel(17), "9452");
  EXPECT_EQ(layout.rowLabel(18), "10008");
  // One scale lower, label 18 still fits in four characters.
  EXPECT_EQ(layoutWithMaximum(11099).rowLabel(18), "9990");
}

TEST(ChartLayoutTexts, RulerHoldsTheLastDigitOfEachColumn) {
  const std::string ruler = layoutWithMaximum(1).rulerText();
  ASSERT_EQ(ruler.size(), 70u);
  EXPECT_EQ(ruler.substr(0, 16), "    567890123456");
  for (int column = 1; column <= 70; ++column) {
    SCOPED_TRACE(column);
    // Columns count from 1 and the text from 0, hence the column - 1 below. Column 10 shows 0 and
    // column 16 shows 6; the first four columns stay blank.
    const char expected = column <= 4 ? ' ' : static_cast<char>('0' + column % 10);
    EXPECT_EQ(ruler[static_cast<std::size_t>(column - 1)], expected);
  }
}

TEST(ChartLayoutTexts, DecadeTextHoldsTheDecadeDigits) {
  const std::string decades = layoutWithMaximum(1).decadeText();
  ASSERT_EQ(decades.size(), 70u);
  EXPECT_EQ(decades.substr(0, 20), "         1         2");
  for (int column = 1; column <= 70; ++column) {
    SCOPED_TRACE(column);
    const char expected = column % 10 == 0 ? static_cast<char>('0' + column / 10) : ' ';
    EXPECT_EQ(decades[static_cast<std::size_t>(column - 1)], expected);
  }
}

TEST(ChartLayoutColumns, CountsOfTheDrawnAges) {
  // Ages 0 and 81 lie just outside the drawn range and hold counts unlike their neighbours', so
  // columns shifted by one age would show: column 1 would read 3 instead of 2, or column 80 would
  // read 9 instead of 1.
  AgeCounts counts = countsOf({{0, 3}, {1, 2}, {25, 57}, {30, 12}, {80, 1}, {81, 9}});
  const ChartLayout layout = ChartLayout::build(histogramOf(counts));
  for (int age = 1; age <= 80; ++age) {
    SCOPED_TRACE(age);
    EXPECT_EQ(layout.columnCount(age), counts[static_cast<std::size_t>(age)]);
  }
}

// The slot is (age - 1) mod 5 + 1, so age 6 starts again at 1 and age 80 gives 79 mod 5 + 1 = 5.
// Ages without users take their turn in the cycle too.
TEST(ChartLayoutColumns, BarSlotsCycleOverEveryColumn) {
  const struct {
    int age;
    int slot;
  } cases[] = {{1, 1},  {2, 2},  {5, 5},  {6, 1},  {11, 1},
               {25, 5}, {30, 5}, {76, 1}, {79, 4}, {80, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    EXPECT_EQ(ChartLayout::barSlot(c.age), c.slot);
  }
}

TEST(ChartLayoutRows, EvenRowsAreBright) {
  for (int row = 1; row <= 21; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(ChartLayout::isBrightRow(row), row % 2 == 0);
  }
}

// With scale 3, block 54 gives floor(18 + 0.99) = 18 and row 3, while block 55 gives floor(18.33 +
// 0.99) = 19 and row 2. Above scale 100 the first block no longer reaches a whole step: 1 / 101 +
// 0.99 is just below 1, so it stays on row 21.
TEST(ChartLayoutRows, RowsWhereTheyChangeForEachScale) {
  const struct {
    std::uint32_t maximum;
    std::uint32_t block;
    int row;
  } cases[] = {
      {19, 1, 20},    {19, 2, 19},    {19, 19, 2},  // scale 1: one row per block
      {20, 1, 20},    {20, 2, 20},    {20, 3, 19},  // scale 2
      {39, 38, 2},    {39, 39, 1},                  // scale 2 reaches the title's row
      {57, 54, 3},    {57, 55, 2},    {57, 57, 2},  // scale 3: the tallest column of 57
      {2000, 1, 21},  {2000, 2, 20},  {2000, 102, 20},  {2000, 103, 19},   // scale 101
      {11100, 5, 21}, {11100, 6, 20}, {11100, 561, 20}, {11100, 562, 19},  // scale 556
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "maximum " << c.maximum << " block " << c.block);
    EXPECT_EQ(layoutWithMaximum(c.maximum).blockRow(c.block), c.row);
  }
}

TEST(ChartLayoutRows, LayoutRowsFollowTheWideForm) {
  for (const std::uint32_t maximum : {0u, 57u, 1999u, 2000u, 11100u, 40000u}) {
    const ChartLayout layout = layoutWithMaximum(maximum);
    // The largest count that still has scale s is 20 x s - 1, for example 59 for scale 3, so this
    // covers every block a column can have at that scale.
    for (std::uint32_t block = 1; block < 20 * layout.scale(); ++block) {
      ASSERT_EQ(layout.blockRow(block), test::expectedBlockRow(block, layout.scale()))
          << "scale " << layout.scale() << " block " << block;
    }
  }
}

// The exact whole-number form against floor(j / scale + 0.99f) on wide
// values, at every block where the row changes and at its neighbours, for
// every scale up to 1,000,000.
TEST(ChartFormsRows, WholeNumberFormEqualsTheWideFormForEveryScale) {
  // Widened from the single, so it keeps that value, slightly above 0.99. A long double literal
  // would be a different number and could decide differently where the sum lies at a whole number,
  // as for block 1 at scale 100.
  const long double nearlyOne = 0.99f;
  std::uint64_t checked = 0;
  for (std::uint32_t scale = 1; scale <= 1000000; ++scale) {
    // The scale divided by 100, rounded up: how many blocks past a multiple of the scale the step
    // rises. It is 1 for scale 100 and 2 for scale 101.
    const std::uint64_t delay = (scale + 99) / 100;
    for (std::uint64_t k = 0; k <= 20; ++k) {
      // The last block before the step rises to k + 1. For scale 101 and k = 1 it is 101 + 2 - 1 =
      // 102, and block 103 is the first on the next row.
      const std::uint64_t change = k * scale + delay - 1;
      // A change of 0 occurs for k = 0 at scales up to 100; starting at 1 there keeps the unsigned
      // subtraction from wrapping round.
      for (std::uint64_t block = change == 0 ? 1 : change - 1; block <= change + 1; ++block) {
        const long double wide = std::floor(static_cast<long double>(block) / scale + nearlyOne);
        const std::uint32_t exact = BlockPositions::rowStep(block, scale);
        if (static_cast<long double>(exact) != wide) {
          FAIL() << "scale " << scale << " block " << block << ": whole-number form " << exact
                 << ", wide form " << static_cast<double>(wide);
        }
        ++checked;
      }
    }
  }
  // Nearly 63 blocks are compared per scale, close to 63 million in all, so a loop that skipped
  // much of its range would fail here.
  EXPECT_GT(checked, 60000000u);
}

// The same comparison in single precision departs from the exact rows from
// a scale of 13801 on, so the rows really need the wide evaluation.
TEST(ChartFormsRows, SinglePrecisionFirstDepartsAtScale13801) {
  std::uint32_t firstDeparture = 0;
  for (std::uint32_t scale = 1; scale <= 20000 && firstDeparture == 0; ++scale) {
    const std::uint64_t delay = (scale + 99) / 100;
    for (std::uint64_t k = 0; k <= 20; ++k) {
      const std::uint64_t change = k * scale + delay - 1;
      for (std::uint64_t block = change == 0 ? 1 : change - 1; block <= change + 1; ++block) {
        const float sum = static_cast<float>(block) / static_cast<float>(scale) + 0.99f;
        if (static_cast<std::uint32_t>(std::floor(sum)) != BlockPositions::rowStep(block, scale)) {
          // The inner loops still finish the scale at which a departure is found; the outer
          // condition then ends the search, so the value is the smallest such scale.
          firstDeparture = firstDeparture == 0 ? scale : firstDeparture;
        }
      }
    }
  }
  EXPECT_EQ(firstDeparture, 13801u);
}

TEST(ChartFormsRows, LastBlockOfRowEndsTheRow) {
  // The values around 100 and 200 are where the rounded-up hundredth of the scale grows by one.
  // 838861 is floor(2^24 / 20) + 1, the scale for the count at which a histogram's counts stop
  // growing.
  for (const std::uint32_t scale : {1u, 2u, 3u, 99u, 100u, 101u, 199u, 200u, 201u, 556u, 838861u}) {
    for (std::uint64_t block = 1; block < 21ULL * scale; block += 1 + scale / 7) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " block " << block);
      const std::uint64_t last = BlockPositions::lastBlockOfRow(block, scale);
      ASSERT_GE(last, block);
      EXPECT_EQ(BlockPositions::blockRow(last, scale), BlockPositions::blockRow(block, scale));
      // The next block must lie exactly one row higher on the screen, which is one row number
      // less; together with the check above this pins the end of the row from both sides.
      EXPECT_EQ(BlockPositions::blockRow(last + 1, scale),
                BlockPositions::blockRow(block, scale) - 1);
    }
  }
}

TEST(ChartFormsDigits, EqualTheBareTextOfWholeNumbers) {
  // Rows 1 to 21 and columns 1 to 80, and a few beyond.
  for (std::uint32_t value = 0; value <= 100; ++value) {
    char digits[10];
    const std::size_t length = BlockPositions::putWholeNumber(value, digits);
    EXPECT_EQ(std::string(digits, length), NumText::bareText(static_cast<float>(value))) << value;
  }
  char digits[10];
  // Ten digits fill the buffer exactly, with no room for a terminator, so the text is built from
  // the returned length. The digits are in place before the string copies them, because arguments
  // are evaluated before the constructor runs.
  EXPECT_EQ(std::string(digits, BlockPositions::putWholeNumber(4294967295u, digits)), "4294967295");
}

}  // namespace
}  // namespace ages
