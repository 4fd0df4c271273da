#pragma once

// The file operations of the real Windows system on raw handles, behind
// WindowsSystem. Paths are host paths in code page 437, opened through
// their long form (WideText.h), so a folder named in CP437 letters, a
// path on a server and a path past MAX_PATH are all found. Transfers are
// continued until the count is done; failures are reported as an IoFault
// with Windows' own code (GetLastError).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/Outcomes.h"

namespace ages::platform {

// A Windows HANDLE; INVALID_HANDLE_VALUE is Windows' own "no handle".
using NativeHandle = void*;

// The answer to an open, with the handle not yet owned.
struct OpenedHandle {
  NativeHandle handle = nullptr;  // null when fault is not None
  IoFault fault = IoFault::None;
  int errorCode = 0;               // Windows' code of the fault, 0 when it gave none
  bool created = false;            // the file did not exist and was created empty
  bool isCharacterDevice = false;  // CON, NUL, a printer or serial port
  bool isFifo = false;             // a pipe: a stream like a device
  bool isRegularFile = false;      // a file on a disk
  FileIdentity identity;
};

// Opens an existing file for reading only, letting others read, write and
// delete it meanwhile. A folder is Refused.
OpenedHandle openForReading(const std::string& hostPath);

// Opens the user base for reading only, or creates it empty when it is
// missing in an existing folder (created). Others may go on reading,
// writing, renaming and deleting it: the board keeps writing its users.
OpenedHandle openOrCreateForReading(const std::string& hostPath);

// Opens a file for writing only without changing it, or creates it empty
// when it is missing (created). Others may read it meanwhile, but no one
// else may write it: a second writer's open is a sharing violation
// (Conflict), and an open while another program writes it is too. A
// device name opens Windows' device.
OpenedHandle openOrCreateForWriting(const std::string& hostPath);

// Positions the file at the offset (SetFilePointerEx), then reads up to
// buffer.size() bytes (ReadFile), continuing short reads until the buffer
// is full or the file ends. An offset Windows refuses is BadOffset.
TransferResult readAt(NativeHandle handle, std::span<char> buffer, std::uint64_t offset);

// One ReadFile at the current position; the end of a file or of a pipe
// whose writer is gone is a count of 0 without a fault.
TransferResult readSome(NativeHandle handle, std::span<char> buffer);

// Writes all bytes, continuing short writes; a write that stores nothing
// more ends it with NoSpace. To a character device, not ready is a device
// timeout.
TransferResult writeAll(NativeHandle handle, std::span<const char> bytes, bool toDevice);

// Cuts the open file to length 0 and leaves its position there.
IoFault cutToEmpty(NativeHandle handle);

// Locks the file for this handle (LockFileEx, exclusive, never waiting):
// HeldElsewhere when another handle holds a lock on any part of it (a lock
// or sharing violation), NotOffered where the file system has no locks.
// What stays held is one byte far past any chart's end, which every other
// run's lock meets: Windows' locks are binding, and a lock over the chart's
// own bytes would keep callers from reading the old chart while a run
// reads the user base.
LockResult lockForWriting(NativeHandle handle);

// Whether the file, once cut to length 0, can take `length` bytes: the
// room free to this user on its volume (GetDiskFreeSpaceExW) plus what the
// file itself holds now, and the file system's longest file (FAT's 4 GiB
// less a byte). None when it can, or when Windows cannot tell.
RoomAnswer roomAfterCut(NativeHandle handle, std::uint64_t length);

// Sets the file's allocation to `length` bytes (FileAllocationInfo),
// leaving its length and contents; nothing where the file system refuses.
void reserveRoom(NativeHandle handle, std::uint64_t length);

// Whether this user may write the file at the host path, asked of its
// security descriptor (AccessCheck with the process's token) and its
// read-only attribute: the file is never opened, so nothing of it or its
// times changes and no other program's open is disturbed.
bool userMayWrite(const std::string& hostPath);

// Closes the handle once.
IoFault closeHandle(NativeHandle handle);

// The identity of the file at a host path, following links: the volume's
// serial number and the file's index on it. False when nothing is there.
bool identityOfPath(const std::string& hostPath, FileIdentity& identity);

// Whether the name exists as spelled; Unknown when Windows would not say.
PathPresence presenceAsSpelled(const std::string& path);

// The names in a folder, in CP437.
DirectoryListing listDirectory(const std::string& directory);

// Where the symbolic link at the path points, as the link spells it, in
// CP437; empty when no symbolic link is there or it cannot be read.
std::string linkTarget(const std::string& path);

// The working folder in CP437; empty when it cannot be had.
std::string workingDirectory();

}  // namespace ages::platform
