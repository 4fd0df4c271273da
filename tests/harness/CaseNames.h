#pragma once

// Names for the cases of a parameterised test, so that every log line names
// its case: a case prints as its PrintTo gives it, and its name is that text
// made a test name.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace ages::test {

// The case's index, then the letters and digits of how it prints, with one
// underscore for every run of other bytes ("3_Owl_x09"). The index keeps
// names apart that print alike.
struct PrintedCaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name = std::to_string(info.index);
    bool gap = true;
    for (const char c : ::testing::PrintToString(info.param)) {
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
        if (gap) {
          name += '_';
        }
        name += c;
        gap = false;
      } else {
        gap = true;
      }
    }
    return name;
  }
};

}  // namespace ages::test
