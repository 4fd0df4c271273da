// A board's temporary folder on Windows: a new folder of a random name in
// the system's folder for temporary files, made by the standard library
// (there is no mkdtemp).

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "harness/Board.h"

namespace ages::test {

TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 names(seed());
  // A folder that exists already is not ours: take another name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / ("ages-test-" + std::to_string(names()));
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) {
      path_ = folder.string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ages::test
