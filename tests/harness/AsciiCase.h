#pragma once

// Texts with their ASCII letters in one case, as the keys that compare
// paths hold them; other bytes stay as they are.

#include <string>

namespace ages::test {

inline std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

inline std::string uppered(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

}  // namespace ages::test
