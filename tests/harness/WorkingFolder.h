#pragma once

// Makes a folder this process's working folder while it lives, and puts the
// one from before back when it goes: a run inside the test process finds
// its ages.cfg and resolves its relative paths from the working folder.

#include <filesystem>

namespace ages::test {

class WorkingFolder {
 public:
  // Throws std::filesystem::filesystem_error when the folder cannot be
  // entered; the working folder is then unchanged.
  explicit WorkingFolder(const std::filesystem::path& folder);
  // Returns to the folder from before. When that folder is gone, goes to
  // the root rather than stay in a folder about to be removed.
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::filesystem::path& previous() const noexcept { return previous_; }

 private:
  std::filesystem::path previous_;
};

}  // namespace ages::test
