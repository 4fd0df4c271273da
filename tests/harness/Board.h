#pragma once

// A board for whole runs of the real ages binary: a temporary directory
// with its ages.cfg, its user base and its chart. The board in this process
// on a memory system is harness/MemoryBoard.h; starting the ages binary and
// waiting for it is harness/ChildProcess.h.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "harness/HostFiles.h"
#include "harness/MemoryBoard.h"

namespace ages::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

bool fileExists(const std::string& path);
// A file of the given size that holds only zero bytes and takes no disk
// (every 1567 bytes of it are a user born in year 0).
void writeSparseFile(const std::string& path, long long size);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> listDirectory(const std::string& path);
// How many descriptors this process has open.
std::size_t openDescriptorCount();

}  // namespace ages::test
