#pragma once

// The parameters of an ECMA-48 control sequence as a terminal reads them,
// for the test terminals that replay what a screen sent.

#include <cstddef>
#include <string_view>
#include <vector>

namespace ages::test {

// The numbers of the parameter text ("12;47" gives 12 and 47; an empty
// text, or an empty parameter, gives 0).
inline std::vector<int> sequenceNumbers(std::string_view parameters) {
  std::vector<int> out{0};
  for (const char c : parameters) {
    if (c == ';') {
      out.push_back(0);
    } else {
      out.back() = out.back() * 10 + (c - '0');
    }
  }
  return out;
}

// The number at the index, or the fallback where it is missing or 0.
inline int sequenceNumberOr(const std::vector<int>& values, std::size_t index, int fallback) {
  return index < values.size() && values[index] != 0 ? values[index] : fallback;
}

}  // namespace ages::test
