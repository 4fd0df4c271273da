/*
 * Keeps the earlier working folder's path to return to.
 */
#include "harness/WorkingFolder.h"

#include <system_error>

namespace ages::test {

WorkingFolder::WorkingFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
  std::error_code error;
  // The error code form reports failure without throwing, as a destructor must not throw.
  std::filesystem::current_path(previous_, error);
  if (error) {
    std::filesystem::current_path(previous_.root_path(), error);
  }
}

}  // namespace ages::test
