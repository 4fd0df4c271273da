#pragma once

// Environment variables set for the children started while an object lives
// (children start with this process's environment), put back as they were
// when it goes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ages::test {

class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& settings);
  // A variable that was not set before is removed again.
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace ages::test
