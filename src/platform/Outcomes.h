#pragma once

// What the system answers a run, in the terms the components tell apart:
// faults, file identities, transfer counts, the listing of a folder,
// today's date and where the process stands on its terminal. No error
// numbers: the components turn faults into those. A fault may come with
// the system's own code for it (errno), which only names the reason in
// the line a failure writes to standard error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ages::platform {

enum class IoFault : std::uint8_t {
  None,
  FileMissing,       // ENOENT with an existing directory
  DirectoryMissing,  // ENOENT on a parent, ENOTDIR, ELOOP
  Refused,           // EACCES, EPERM, EISDIR, EBADF
  ReadOnlyMedium,    // EROFS
  Conflict,          // ETXTBSY, EBUSY, EAGAIN, EWOULDBLOCK, EDEADLK, ENOLCK
  NoHandle,          // EMFILE, ENFILE
  NoSpace,           // ENOSPC, EDQUOT, or a write that stored nothing more
  TooLarge,          // EFBIG
  NameTooLong,       // ENAMETOOLONG
  NoDevice,          // ENXIO, ENODEV
  DeviceFailure,     // EIO
  DeviceTimeout,     // a character device that is not ready (Windows)
  WriteFault,        // the device reports a write fault (Windows)
  OutOfPaper,        // the printer is out of paper (Windows)
  NoMedium,          // ENOMEDIUM
  WrongMedium,       // EMEDIUMTYPE
  BadOffset,         // EINVAL, EOVERFLOW
  Unpositionable,    // ESPIPE: a pipe, a FIFO, a socket or a terminal
  NoMemory,          // ENOMEM: this process or the kernel is out of memory
  Other,             // anything else
};

// What the lock over a whole file came to.
enum class LockAnswer : std::uint8_t {
  Held,           // this open holds the lock until its close
  HeldElsewhere,  // another open of the file holds a lock on it, a reader's or a writer's
  NotOffered,     // the file system offers no such lock: nothing is held
  Failed,         // the system refused the call for another reason: fault says which
};

struct LockResult {
  LockAnswer answer = LockAnswer::Held;
  IoFault fault = IoFault::None;  // set for Failed alone
  int errorCode = 0;  // the system's own code for the answer (errno), 0 when it gave none
};

// Whether a file can take a length: None when it can or when the system
// cannot tell; NoSpace or TooLarge, with the system's code, when it cannot.
struct RoomAnswer {
  IoFault fault = IoFault::None;
  int errorCode = 0;  // the system's own code for the fault (errno), 0 when it gave none
};

// What a write to a stream (standard output, the terminal) came to.
struct StreamWrite {
  std::size_t count = 0;  // bytes the system stored
  // Every byte was stored; false after an error, or a write that a break
  // ended while it waited for room. The screen then takes the terminal to
  // show something other than what it was sent.
  bool finished = true;
  // A write to the terminal while in front (System::writeWhileInFront)
  // held back the bytes not stored: the process stood in the background of
  // the terminal, or was stopped and continued while the write was under
  // way.
  bool heldBack = false;
};

// What a wait for typed bytes came to.
struct TypedBytes {
  enum Outcome : std::uint8_t {
    Arrived,        // count bytes were typed
    NothingInTime,  // nothing was typed within the wait
    Interrupted,    // a signal ended the wait early; nothing was typed
    InputGone,      // standard input has ended or fails: no key will come
  };
  std::size_t count = 0;
  Outcome outcome = NothingInTime;
};

// Device and inode: the identity of a file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct TransferResult {
  std::size_t count = 0;  // bytes moved before the end or the fault
  IoFault fault = IoFault::None;
  int errorCode = 0;  // the system's own code for the fault (errno), 0 when it gave none
  // A write to a stream that a break signal ended while its reader took
  // nothing more: no fault, and the bytes after count were not stored.
  bool endedByBreak = false;
};

// Whether a name exists as spelled. Unknown: the system would not say (no
// search permission, a component that is no directory).
enum class PathPresence : std::uint8_t { Exists, Missing, Unknown };

// The names in a folder, "." and ".." left out; fault is set when the folder
// could not be listed to its end, and names are then not to be relied on.
struct DirectoryListing {
  std::vector<std::string> names;
  IoFault fault = IoFault::None;
  int errorCode = 0;  // the system's own code for the fault (errno), 0 when it gave none
};

struct LocalDate {
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int year = 2000;  // four digits
};

// Where the process stands on a terminal. Only the controlling terminal
// has a foreground process group; on any other terminal (or a handle that
// is none) the process is Outside, and nothing of job control applies. A
// system without job control is never Background: its console is in front.
enum class JobStanding : std::uint8_t { Foreground, Background, Outside };

// The cells a terminal shows: its rows and its columns, each at least 1.
struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

// What happened to the terminal while the run was busy, as bits: the
// process was continued after a stop (only where there is job control), or
// the terminal changed its size. Either way the screen shown there is no
// longer what the run painted.
enum TerminalEvent : unsigned {
  TerminalContinued = 1U << 0U,
  TerminalResized = 1U << 1U,
};

}  // namespace ages::platform
