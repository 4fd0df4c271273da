#pragma once

// Whole files on the host, written and read in one go through the standard
// library alone, so that they serve on every host.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ages::test {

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
