// The listing of a board's folder through the standard library alone, so
// that a Windows build has it too.

#include <algorithm>
#include <filesystem>

#include "harness/Board.h"

namespace ages::test {

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ages::test
