#pragma once

// The file operations of the real system on raw descriptors, behind
// PosixSystem. Every call retries EINTR, continues partial transfers until
// the count is done, and reports failures as an IoFault.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/Outcomes.h"

namespace ages::platform {

// Maps an errno value to its IoFault (ENOENT becomes FileMissing).
IoFault faultFromErrno(int error) noexcept;

// The answer to an open, with the descriptor not yet owned.
struct OpenedDescriptor {
  int fd = -1;  // -1 when fault is not None
  IoFault fault = IoFault::None;
  int errorCode = 0;     // the errno of the fault, 0 when the fault was found without one
  bool created = false;  // the file did not exist and was created empty
  // Reading was refused (Refused), yet this user may write the file;
  // identity is set. The file was not opened for writing.
  bool writableWhenRefused = false;
  bool isCharacterDevice = false;
  bool isFifo = false;
  bool isRegularFile = false;  // a plain file: no device, FIFO or socket
  FileIdentity identity;
};

// Opens an existing file for reading only. A directory is Refused.
OpenedDescriptor openForReading(const std::string& hostPath);

// Opens the user base read-only; when the file is missing and its directory
// exists, creates it empty first (created = true). A directory is Refused.
// A file whose reading is refused is never opened for writing: the answer
// says whether this user may write it (writableWhenRefused).
OpenedDescriptor openOrCreateForReading(const std::string& hostPath);

// Opens a file for writing only without changing its contents, or creates it
// empty when it is missing (created = true). A directory is Refused. A link
// to a missing file creates the file it points to. A FIFO without a reader
// is NoDevice: no open ever waits.
OpenedDescriptor openOrCreateForWriting(const std::string& hostPath);

// Reads up to buffer.size() bytes at the absolute offset, continuing short
// reads until the buffer is full or the file ends. A stream without
// positions (a terminal, a pipe) is Unpositionable and nothing is read from
// it; EINVAL and EOVERFLOW of the positioned read are BadOffset.
TransferResult readAt(int fd, std::span<char> buffer, std::uint64_t offset);

// Reads up to buffer.size() bytes at the current position: one read call.
TransferResult readSome(int fd, std::span<char> buffer);

// Writes all bytes, continuing short writes; a write that stores nothing
// more ends it with NoSpace, and count tells how many were stored.
TransferResult writeAll(int fd, std::span<const char> bytes);

// Cuts the open file to length 0.
IoFault cutToEmpty(int fd);

// Whether the open file, once cut to length 0, can take `length` bytes:
// TooLarge (EFBIG) beyond the process's file-size limit (RLIMIT_FSIZE);
// NoSpace (ENOSPC) when its file system's free blocks, with those the file
// holds now, are fewer than the length needs (statvfs). None when it fits,
// and when the system will not say. Nothing is written or reserved.
RoomAnswer roomAfterCut(int fd, std::uint64_t length);

// Reserves the blocks for the first `length` bytes of the open file
// without changing its length (fallocate with FALLOC_FL_KEEP_SIZE). A file
// system that cannot reserve, or lacks the room, leaves the file as it was.
void reserveRoom(int fd, std::uint64_t length);

// Takes an open file description lock for writing over the whole file
// (F_OFD_SETLK): it belongs to this open of the file, not to the process,
// and goes with its last descriptor. Never waits; see lockAnswerOf for what
// each answer of the call means.
LockResult lockForWriting(int fd);

// What an errno of the lock call means: EAGAIN and EACCES, a lock another
// open holds (HeldElsewhere); ENOLCK, EOPNOTSUPP, ENOTSUP, ENOSYS and
// EINVAL (a kernel without open file description locks), a file system
// that offers none (NotOffered); any other, Failed with its fault.
LockResult lockAnswerOf(int error) noexcept;

// Closes the descriptor once, never retried.
IoFault closeFile(int fd);

// The identity of the file at a host path, following links; false when
// nothing is there.
bool identityOfPath(const std::string& hostPath, FileIdentity& identity);

// Whether the name exists as spelled (lstat); Unknown when the system would
// not say.
PathPresence presenceAsSpelled(const std::string& path);

// The names of a folder, read to the end of its listing.
DirectoryListing listDirectory(const std::string& directory);

// The working folder; empty when it cannot be had.
std::string workingDirectory();

}  // namespace ages::platform
