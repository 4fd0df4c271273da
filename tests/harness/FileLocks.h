#pragma once

// Record locks on a file as another program on the board sees and takes
// them: the lock that a probe from its own open of the file meets, and a
// lock held for the life of an object, as a second run or an editor would.

#include <sys/types.h>

#include <string>

namespace ages::test {

// The lock a write lock over the whole file would meet, asked from a new
// open of the file (so this process's own locks of other opens count).
struct SeenLock {
  bool locked = false;
  bool forWriting = false;  // a write lock, not a read lock
  off_t start = 0;
  off_t length = 0;  // 0: to the end of the file, however long it grows
  // Taken by an open of the file rather than by a process: such a lock
  // names no process.
  bool ofAnOpen = false;
};
// Asked by this process (the lock of an open file description).
SeenLock lockSeenInProcess(const std::string& path);
// Asked by a child process with the process-wide record lock probe, as a
// program that knows nothing of open file description locks asks.
SeenLock lockSeenByAnotherProgram(const std::string& path);

// An open of the file that holds a lock on it while the object lives; the
// lock and the open go together. `forWriting` false takes a read lock.
class HeldLock {
 public:
  HeldLock(const std::string& path, bool forWriting = true, off_t start = 0, off_t length = 0);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const noexcept { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace ages::test
