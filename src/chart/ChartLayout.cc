/*
 * Works out the chart's geometry from a finished histogram: the largest count sets the scale, and
 * the scale sets the row labels and, later, the row of each block. The ruler and decade texts do
 * not depend on the data. The counts are copied, so the layout does not need the histogram
 * afterwards.
 */
#include "chart/ChartLayout.h"

#include <cstddef>
#include <string>

#include "chart/BlockPositions.h"
#include "support/NumText.h"

namespace ages {

namespace {

constexpr std::size_t LabelWidth = 4;
constexpr std::size_t AxisTextLength = 70;

std::string formRowLabel(int k, float scale) {
  std::string label = NumText::bareText(NumText::storeSingle(static_cast<Wide>(k) * scale));
  // A label of 4 characters or more is used whole, never cut.
  if (label.size() < LabelWidth) {
    label.insert(0, LabelWidth - label.size(), ' ');
  }
  return label;
}

std::string formRulerText() {
  std::string ruler = "1234567890";
  for (int doubling = 0; doubling < 3; ++doubling) {
    ruler += ruler;
  }
  ruler.resize(AxisTextLength);
  // Blanks the four columns above which the row labels stand, so the digits begin with 5 in column
  // 5.
  ruler.replace(0, 4, "    ");
  return ruler;
}

std::string formDecadeText() {
  std::string decades;
  for (int k = 1; k <= 7; ++k) {
    decades += "         ";
    decades += NumText::bareText(static_cast<float>(k)).front();
  }
  return decades;
}

}  // namespace

ChartLayout ChartLayout::build(const AgeHistogram& histogram) {
  ChartLayout layout;
  // Wide expressions, single stored values: the labels and block rows
  // depend on both (see NumText).
  const Wide largest = histogram.maximum();
  // Adding 1 keeps the scale above zero when the maximum is 0 and the tallest bar within 20 steps:
  // a maximum of 39 gives 1 + 1 = 2, and block 39 is on step 20, row 1.
  const float scale = NumText::storeSingle(NumText::floor(largest / 20) + 1);
  layout.scale_ = static_cast<std::uint32_t>(scale);
  for (int k = 1; k <= LabelCount; ++k) {
    layout.labels_[static_cast<std::size_t>(k - 1)] = formRowLabel(k, scale);
  }
  layout.ruler_ = formRulerText();
  layout.decades_ = formDecadeText();
  for (int age = FirstAge; age <= LastAge; ++age) {
    layout.counts_[static_cast<std::size_t>(age - FirstAge)] =
        static_cast<std::uint32_t>(histogram.count(age));
  }
  return layout;
}

int ChartLayout::blockRow(std::uint32_t j) const noexcept {
  return BlockPositions::blockRow(j, scale_);
}

}  // namespace ages
