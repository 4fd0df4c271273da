#pragma once

// One open descriptor, owned: it is closed exactly once, through the System
// that opened it, by close() or else by the destructor.

#include <utility>

#include "platform/Outcomes.h"

namespace ages::platform {

class System;

class FileHandle {
 public:
  FileHandle() noexcept = default;
  FileHandle(System& system, int descriptor) noexcept : system_(&system), descriptor_(descriptor) {}
  FileHandle(FileHandle&& other) noexcept
      : system_(other.system_), descriptor_(std::exchange(other.descriptor_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // Closes a descriptor still held; what the close answers is lost, so a
  // file whose close may report a lost write is closed with close().
  ~FileHandle();

  bool isOpen() const noexcept { return descriptor_ >= 0; }
  // The descriptor, -1 when none is held.
  int descriptor() const noexcept { return descriptor_; }

  // Closes the descriptor and empties the handle; None when nothing was held.
  [[nodiscard]] IoFault close() noexcept;

 private:
  System* system_ = nullptr;
  int descriptor_ = -1;
};

// The answer to an open.
struct OpenResult {
  FileHandle file;  // empty when fault is not None, and for a write-only user base
  IoFault fault = IoFault::None;
  int errorCode = 0;     // the system's own code for the fault (errno), 0 when it gave none
  bool created = false;  // the file did not exist and was created empty
  // The user may write the file but not read it: it counts as opened, with
  // no descriptor, and its first read is refused.
  bool writeOnly = false;
  bool isCharacterDevice = false;
  bool isFifo = false;         // a FIFO with a reader: a stream like a device
  bool isRegularFile = false;  // a plain file: no device, FIFO or socket
  FileIdentity identity;
};

}  // namespace ages::platform
