#include "platform/posix/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string_view>
#include <vector>

namespace ages::platform {

namespace {

// Every open: never inherited by a child, never becomes the controlling
// terminal, and never waits for the other end of a FIFO or for a device.
constexpr int OpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// A new file is readable and writable by all, as the umask permits.
constexpr mode_t NewFileMode = 0666;

// The creation race (missing at the plain open, present at the exclusive
// create) is retried this many times before the create follows what is there.
constexpr int CreateAttempts = 3;

// The directory part of a host path: "." for a bare name, "/" for a name in
// the root.
std::string parentOf(const std::string& hostPath) {
  std::string::size_type end = hostPath.size();
  while (end > 1 && hostPath[end - 1] == '/') {
    --end;
  }
  const std::string::size_type slash = hostPath.rfind('/', end - 1);
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return hostPath.substr(0, slash);
}

bool isDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// ENOENT says nothing about which component is missing; the parent tells a
// missing file in an existing directory from a missing directory.
IoFault faultOfFailedOpen(int error, const std::string& hostPath) {
  if (error != ENOENT) {
    return faultFromErrno(error);
  }
  return isDirectory(parentOf(hostPath)) ? IoFault::FileMissing : IoFault::DirectoryMissing;
}

// What an open answers about the file its status describes.
OpenedDescriptor describedBy(const struct stat& status) {
  OpenedDescriptor result;
  result.isCharacterDevice = S_ISCHR(status.st_mode);
  result.isFifo = S_ISFIFO(status.st_mode);
  result.isRegularFile = S_ISREG(status.st_mode);
  result.identity.device = static_cast<std::uint64_t>(status.st_dev);
  result.identity.inode = static_cast<std::uint64_t>(status.st_ino);
  return result;
}

OpenedDescriptor failed(IoFault fault, int error) {
  OpenedDescriptor result;
  result.fault = fault;
  result.errorCode = error;
  return result;
}

// Opens with the common flags, then restores blocking transfers and checks
// what was opened: a directory is refused. openError receives the errno of a
// failed open call (0 otherwise).
OpenedDescriptor openWith(const std::string& hostPath, int flags, mode_t mode, int& openError) {
  int fd = -1;
  do {
    fd = ::open(hostPath.c_str(), flags | OpenFlags, mode);
  } while (fd < 0 && errno == EINTR);
  openError = fd < 0 ? errno : 0;
  if (fd < 0) {
    return failed(faultOfFailedOpen(openError, hostPath), openError);
  }

  const int statusFlags = ::fcntl(fd, F_GETFL);
  if (statusFlags < 0 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) < 0) {
    const int error = errno;
    ::close(fd);
    return failed(faultFromErrno(error), error);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(faultFromErrno(error), error);
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    return failed(IoFault::Refused, EISDIR);
  }
  OpenedDescriptor result = describedBy(status);
  result.fd = fd;
  return result;
}

// Opens an existing file with the access flags, or creates it empty when it
// is missing in an existing directory. The exclusive create tells for sure
// that this call made the file; when another process makes it in between,
// the plain open is tried again. A name that stays missing for the plain open
// yet exists for the exclusive create (a link to nowhere) is finally created
// through the link, in the directory the link points into.
OpenedDescriptor openOrCreate(const std::string& hostPath, int access) {
  int openError = 0;
  for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
    OpenedDescriptor plain = openWith(hostPath, access, 0, openError);
    if (plain.fault != IoFault::FileMissing) {
      return plain;
    }
    OpenedDescriptor fresh = openWith(hostPath, access | O_CREAT | O_EXCL, NewFileMode, openError);
    if (fresh.fault == IoFault::None) {
      fresh.created = true;
    }
    if (openError != EEXIST) {
      return fresh;
    }
  }
  OpenedDescriptor followed = openWith(hostPath, access | O_CREAT, NewFileMode, openError);
  if (followed.fault == IoFault::None) {
    followed.created = true;
  }
  // The directory that the link points into is missing.
  if (followed.fault == IoFault::FileMissing) {
    followed.fault = IoFault::DirectoryMissing;
  }
  return followed;
}

template <typename Call>
long retryInterrupted(Call call) {
  long done = 0;
  do {
    done = static_cast<long>(call());
  } while (done < 0 && errno == EINTR);
  return done;
}

}  // namespace

IoFault faultFromErrno(int error) noexcept {
  switch (error) {
    case 0:
      return IoFault::None;
    case ENOENT:
      return IoFault::FileMissing;
    case ENOTDIR:
    case ELOOP:
      return IoFault::DirectoryMissing;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:
      return IoFault::Refused;
    case EROFS:
      return IoFault::ReadOnlyMedium;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
    case ENOLCK:
      return IoFault::Conflict;
    case EMFILE:
    case ENFILE:
      return IoFault::NoHandle;
    case ENOSPC:
    case EDQUOT:
      return IoFault::NoSpace;
    case EFBIG:
      return IoFault::TooLarge;
    case ENAMETOOLONG:
      return IoFault::NameTooLong;
    case ENXIO:
    case ENODEV:
      return IoFault::NoDevice;
    case EIO:
      return IoFault::DeviceFailure;
    case ENOMEDIUM:
      return IoFault::NoMedium;
    case EMEDIUMTYPE:
      return IoFault::WrongMedium;
    case EINVAL:
    case EOVERFLOW:
      return IoFault::BadOffset;
    case ESPIPE:
      return IoFault::Unpositionable;
    case ENOMEM:
      return IoFault::NoMemory;
    default:
      return IoFault::Other;
  }
}

OpenedDescriptor openForReading(const std::string& hostPath) {
  int openError = 0;
  return openWith(hostPath, O_RDONLY, 0, openError);
}

OpenedDescriptor openOrCreateForReading(const std::string& hostPath) {
  OpenedDescriptor result = openOrCreate(hostPath, O_RDONLY);
  if (result.fault != IoFault::Refused) {
    return result;
  }
  // Read access was refused. Whether this user may still write the file is
  // told from the effective ids' permissions; it is never opened for
  // writing.
  struct stat status {};
  if (::stat(hostPath.c_str(), &status) != 0 || S_ISDIR(status.st_mode) ||
      ::faccessat(AT_FDCWD, hostPath.c_str(), R_OK, AT_EACCESS) == 0 ||
      ::faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0) {
    return result;
  }
  OpenedDescriptor writable = describedBy(status);
  writable.fault = result.fault;
  writable.errorCode = result.errorCode;
  writable.writableWhenRefused = true;
  return writable;
}

OpenedDescriptor openOrCreateForWriting(const std::string& hostPath) {
  return openOrCreate(hostPath, O_WRONLY);
}

TransferResult readAt(int fd, std::span<char> buffer, std::uint64_t offset) {
  TransferResult result;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    result.fault = IoFault::BadOffset;
    return result;
  }
  while (result.count < buffer.size()) {
    char* const into = buffer.data() + result.count;
    const std::size_t wanted = buffer.size() - result.count;
    const auto at = static_cast<off_t>(offset + result.count);
    // A stream is never read in sequence in place of a record: what comes
    // next in a pipe is not the record at that offset.
    const long got = retryInterrupted([&] { return ::pread(fd, into, wanted, at); });
    if (got < 0) {
      result.errorCode = errno;
      result.fault = faultFromErrno(result.errorCode);
      break;
    }
    if (got == 0) {
      break;
    }
    result.count += static_cast<std::size_t>(got);
  }
  return result;
}

TransferResult readSome(int fd, std::span<char> buffer) {
  TransferResult result;
  const long got = retryInterrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
  if (got < 0) {
    result.errorCode = errno;
    result.fault = faultFromErrno(result.errorCode);
  } else {
    result.count = static_cast<std::size_t>(got);
  }
  return result;
}

TransferResult writeAll(int fd, std::span<const char> bytes) {
  TransferResult result;
  while (result.count < bytes.size()) {
    const char* const from = bytes.data() + result.count;
    const std::size_t left = bytes.size() - result.count;
    const long stored = retryInterrupted([&] { return ::write(fd, from, left); });
    if (stored < 0) {
      result.errorCode = errno;
      result.fault = faultFromErrno(result.errorCode);
      break;
    }
    if (stored == 0) {
      result.fault = IoFault::NoSpace;
      break;
    }
    result.count += static_cast<std::size_t>(stored);
  }
  return result;
}

IoFault cutToEmpty(int fd) {
  const long done = retryInterrupted([&] { return ::ftruncate(fd, 0); });
  return done < 0 ? faultFromErrno(errno) : IoFault::None;
}

RoomAnswer roomAfterCut(int fd, std::uint64_t length) {
  rlimit sizeLimit{};
  if (::getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 && sizeLimit.rlim_cur != RLIM_INFINITY &&
      length > sizeLimit.rlim_cur) {
    return {.fault = IoFault::TooLarge, .errorCode = EFBIG};
  }
  // The file system's free blocks, and the blocks the file holds now, which
  // the cut gives back. The file's blocks are asked with statx, the one
  // status call the run makes for this question alone.
  struct statvfs disk {};
  struct statx held {};
  // A file system that counts no blocks at all (a pseudo or some FUSE file
  // systems) cannot say either.
  if (retryInterrupted([&] { return ::fstatvfs(fd, &disk); }) != 0 || disk.f_frsize == 0 ||
      disk.f_blocks == 0 ||
      retryInterrupted([&] {
        return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BLOCKS, &held);
      }) != 0 ||
      (held.stx_mask & STATX_BLOCKS) == 0) {
    return {};  // the system will not say: the writes will tell
  }
  constexpr std::uint64_t StatBlock = 512;  // the unit of the file's block count
  const std::uint64_t unit = disk.f_frsize;
  const std::uint64_t needed = length / unit + (length % unit != 0 ? 1 : 0);
  // Root may also use the blocks kept back for it.
  const std::uint64_t available = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  const std::uint64_t freedByTheCut = held.stx_blocks * StatBlock / unit;
  if (needed > available + freedByTheCut) {
    return {.fault = IoFault::NoSpace, .errorCode = ENOSPC};
  }
  return {};
}

void reserveRoom(int fd, std::uint64_t length) {
  if (length == 0 || length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return;
  }
  // What comes of it changes nothing: without the reservation, the writes
  // find the room or not as they always did.
  (void)retryInterrupted(
      [&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)); });
}

LockResult lockForWriting(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however long it grows
  const long done = retryInterrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
  return done == 0 ? LockResult{} : lockAnswerOf(errno);
}

LockResult lockAnswerOf(int error) noexcept {
  switch (error) {
    case 0:
      return {};
    // Both say that another open of the file holds a lock on it.
    case EAGAIN:
    case EACCES:
      return {.answer = LockAnswer::HeldElsewhere, .fault = IoFault::None, .errorCode = error};
    // The file system, or the kernel, has no locks of this kind: an NFS
    // mount without a lock service (ENOLCK), a file system without lock
    // calls (EOPNOTSUPP, ENOSYS), a kernel older than these locks (EINVAL).
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOSYS:
    case EINVAL:
      return {.answer = LockAnswer::NotOffered, .fault = IoFault::None, .errorCode = error};
    default:
      return {.answer = LockAnswer::Failed, .fault = faultFromErrno(error), .errorCode = error};
  }
}

IoFault closeFile(int fd) {
  // Linux releases the descriptor even when close is interrupted; a second
  // close could hit a descriptor opened meanwhile by someone else.
  if (::close(fd) == 0 || errno == EINTR) {
    return IoFault::None;
  }
  return faultFromErrno(errno);
}

PathPresence presenceAsSpelled(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) {
    return PathPresence::Exists;
  }
  return errno == ENOENT ? PathPresence::Missing : PathPresence::Unknown;
}

DirectoryListing listDirectory(const std::string& directory) {
  DirectoryListing listing;
  DIR* const entries = ::opendir(directory.c_str());
  if (entries == nullptr) {
    listing.errorCode = errno;
    listing.fault = faultFromErrno(listing.errorCode);
    return listing;
  }
  for (;;) {
    errno = 0;
    const dirent* const entry = ::readdir(entries);
    if (entry == nullptr) {
      if (errno != 0) {
        listing.errorCode = errno;
        listing.fault = faultFromErrno(listing.errorCode);
      }
      break;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") {
      listing.names.emplace_back(name);
    }
  }
  ::closedir(entries);
  return listing;
}

std::string workingDirectory() {
  std::vector<char> directory(PATH_MAX + 1);
  if (::getcwd(directory.data(), directory.size()) == nullptr) {
    return {};
  }
  return {directory.data()};
}

bool identityOfPath(const std::string& hostPath, FileIdentity& identity) {
  struct stat status {};
  if (::stat(hostPath.c_str(), &status) != 0) {
    return false;
  }
  identity = describedBy(status).identity;
  return true;
}

}  // namespace ages::platform
