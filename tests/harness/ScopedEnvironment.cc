/*
 * The constructor records each variable's old value before setting the new one, and the destructor
 * works through that record to put the values back.
 */
#include "harness/ScopedEnvironment.h"

#include <cstdlib>

namespace ages::test {

ScopedEnvironment::ScopedEnvironment(
    const std::vector<std::pair<std::string, std::string>>& settings) {
  for (const auto& [name, value] : settings) {
    const char* old = std::getenv(name.c_str());
    // Nothing recorded means unset, which differs from set but empty.
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, old] : saved_) {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

}  // namespace ages::test
