#pragma once

// Folders and whole files on the host, through the standard library alone,
// so that they serve on every host: a fresh folder under the temporary
// folder, and files written and read in one go.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace ages::test {

// A fresh folder under the host's temporary folder; it goes with
// everything in it when the object goes.
class ScratchFolder {
 public:
  // Throws std::runtime_error when no fresh folder can be made.
  ScratchFolder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path folder = base / ("ages-test-" + std::to_string(pick()));
      // An existing folder of that name belongs to someone else: pick again.
      if (std::filesystem::create_directory(folder)) {
        path_ = folder.string();
        return;
      }
    }
    throw std::runtime_error("no fresh folder under " + base.string());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name in the folder, joined with a slash, which the path
  // texts of ages.cfg and every host take as a separator.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Writes the file anew with exactly these bytes; throws std::runtime_error
// when it cannot.
inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Every byte of the file; throws std::runtime_error when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace ages::test
