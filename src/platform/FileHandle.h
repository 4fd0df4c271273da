#pragma once

// One open file or stream, owned: it is closed exactly once, through the
// System that handed it out, by close() or else by the destructor. What it
// holds is the System's own business; every call on it goes through that
// System, and only a System makes one (System::handOut). It knows whether
// it is a file on disk or a stream (standard output, a terminal, a device,
// a FIFO), whose writes may wait on a reader.

#include <cstdint>
#include <utility>

#include "platform/Outcomes.h"

namespace ages::platform {

class System;

// What a handle reaches: a file on disk, or a stream whose writes wait as
// long as its reader takes nothing.
enum class Endpoint : std::uint8_t { File, Stream };

class FileHandle {
 public:
  // Holds nothing.
  FileHandle() noexcept = default;
  FileHandle(FileHandle&& other) noexcept
      : system_(other.system_),
        descriptor_(std::exchange(other.descriptor_, -1)),
        endpoint_(other.endpoint_) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // Closes a descriptor still held; what the close answers is lost, so a
  // file whose close may report a lost write is closed with close().
  ~FileHandle();

  bool isOpen() const noexcept { return descriptor_ >= 0; }
  bool isStream() const noexcept { return endpoint_ == Endpoint::Stream; }

  // Closes what the handle holds and empties it; None when nothing was held.
  [[nodiscard]] IoFault close() noexcept;

 private:
  friend class System;

  FileHandle(System& system, int descriptor, Endpoint endpoint) noexcept
      : system_(&system), descriptor_(descriptor), endpoint_(endpoint) {}

  System* system_ = nullptr;
  int descriptor_ = -1;
  Endpoint endpoint_ = Endpoint::File;
};

// The answer to an open.
struct OpenResult {
  FileHandle file;  // empty when fault is not None
  IoFault fault = IoFault::None;
  int errorCode = 0;     // the system's own code for the fault (errno), 0 when it gave none
  bool created = false;  // the file did not exist and was created empty
  // Reading was refused (fault Refused), yet this user may write the file;
  // identity is set. The file was not opened for writing.
  bool writableWhenRefused = false;
  bool isCharacterDevice = false;
  bool isFifo = false;         // a FIFO with a reader: a stream like a device
  bool isRegularFile = false;  // a plain file: no device, FIFO or socket
  FileIdentity identity;
};

}  // namespace ages::platform
