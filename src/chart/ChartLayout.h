#pragma once

// The geometry of the one-screen chart: the scale (users per chart row), the
// 18 row labels, the ruler and decade texts, the colour slot of each age
// column and the row of each block. Age a is drawn in screen column a.

#include <array>
#include <cstdint>
#include <string>

#include "users/AgeHistogram.h"

namespace ages {

class ChartLayout {
 public:
  static constexpr int FirstAge = 1;
  static constexpr int LastAge = 80;
  static constexpr int LabelCount = 18;

  // Derives everything from the finished histogram; cannot fail.
  [[nodiscard]] static ChartLayout build(const AgeHistogram& histogram);

  [[nodiscard]] std::uint32_t scale() const noexcept { return scale_; }
  // Label k (1 to 18) for the value k × scale, at least 4 characters.
  [[nodiscard]] const std::string& rowLabel(int k) const {
    return labels_.at(static_cast<std::size_t>(k - 1));
  }
  [[nodiscard]] const std::string& rulerText() const noexcept { return ruler_; }
  [[nodiscard]] const std::string& decadeText() const noexcept { return decades_; }
  // The count of age a, 1 to 80.
  [[nodiscard]] std::uint32_t columnCount(int age) const {
    return counts_.at(static_cast<std::size_t>(age - FirstAge));
  }
  // Colour slot 1 to 5 of age column a.
  [[nodiscard]] static int barSlot(int age) noexcept { return ((age - 1) % 5) + 1; }
  // Screen row of the j-th block (j >= 1) of any column.
  [[nodiscard]] int blockRow(std::uint32_t j) const noexcept;
  [[nodiscard]] static bool isBrightRow(int row) noexcept { return row % 2 == 0; }

 private:
  std::uint32_t scale_ = 1;
  std::array<std::string, LabelCount> labels_;
  std::string ruler_;
  std::string decades_;
  std::array<std::uint32_t, LastAge> counts_{};
};

}  // namespace ages
