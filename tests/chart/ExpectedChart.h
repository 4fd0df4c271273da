#pragma once

// The chart file's bytes assembled straight from the chart's rules, for
// comparing against what the writer and whole runs produce. Independent of
// the program's own code: the scale and labels use plain integer arithmetic,
// the block rows the wide form floor(j / scale + 0.99f) on long double.

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ages::test {

struct ChartSettings {
  std::string title = "Night Owl User Age Profile";
  std::string titleColumn = "27";
  // Slots 1 to 11.
  std::array<std::string, 11> colours{"31", "32", "33", "34", "35", "36",
                                      "37", "32", "33", "36", "37"};
};

// Empty colour lines and an empty board name.
inline ChartSettings plainSettings() {
  ChartSettings settings;
  settings.title = " User Age Profile";
  settings.titleColumn = "32";
  settings.colours.fill("3");
  return settings;
}

// Counts per age 0 to 100; the largest of them sets the scale.
using AgeCounts = std::array<std::uint32_t, 101>;

inline std::uint32_t expectedScale(const AgeCounts& counts) {
  std::uint32_t largest = 0;
  for (const std::uint32_t count : counts) {
    largest = count > largest ? count : largest;
  }
  return largest / 20 + 1;
}

inline int expectedBlockRow(std::uint64_t block, std::uint32_t scale) {
  const long double k =
      std::floor(static_cast<long double>(block) / scale + static_cast<long double>(0.99f));
  return 21 - static_cast<int>(k);
}

inline std::string expectedChart(const ChartSettings& settings, const AgeCounts& counts) {
  const auto colour = [&settings](int slot) {
    return "\x1b[" + settings.colours.at(static_cast<std::size_t>(slot - 1)) + "m";
  };
  const std::uint32_t scale = expectedScale(counts);
  if (18ULL * scale >= 10000000ULL) {
    throw std::logic_error("labels of 8 digits take the scientific form; not assembled here");
  }
  std::string out = "\x1b[2J\r\n";
  for (int k = 1; k <= 18; ++k) {
    std::string label = std::to_string(static_cast<std::uint64_t>(k) * scale);
    while (label.size() < 4) {
      label.insert(0, " ");
    }
    out += colour(8);
    out += "\x1b[" + std::to_string(21 - k) + ";1H" + label;
  }
  out += colour(6);
  out += "\x1b[1;" + settings.titleColumn + "H" + settings.title;
  out += colour(7);
  out += "\x1b[2;1H # of Users\r\n";
  std::string ruler;
  std::string decades;
  for (int column = 1; column <= 70; ++column) {
    ruler += column <= 4 ? ' ' : static_cast<char>('0' + column % 10);
    decades += column % 10 == 0 ? static_cast<char>('0' + column / 10) : ' ';
  }
  out += colour(9);
  out += "\x1b[21;1H" + ruler;
  out += colour(10);
  out += "\x1b[22;1H" + decades;
  out += colour(11);
  out += "\x1b[21;72HAge";
  for (int age = 1; age <= 80; ++age) {
    const int slot = (age - 1) % 5 + 1;
    for (std::uint64_t block = 1; block <= counts.at(static_cast<std::size_t>(age)); ++block) {
      const int row = expectedBlockRow(block, scale);
      out += row % 2 == 0 ? "\x1b[1m\r\n" : "\x1b[0m";
      out += colour(slot);
      out += "\x1b[" + std::to_string(row) + ";" + std::to_string(age) + "H\xb2";
    }
  }
  out += "\x1b[23;1H\r\n";
  return out;
}

}  // namespace ages::test
