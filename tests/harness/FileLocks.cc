/*
 * Asks the kernel which record lock would block a write lock over a whole file, and takes locks
 * that last as long as an object. Both probes open the file anew and send the same request, one
 * for its open file description, the other from a forked child that answers through a pipe. A
 * probe that fails reads as an unlocked file.
 */
#include "harness/FileLocks.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ages::test {

namespace {

struct flock wholeFileWriteLock() {
  // Zeroed because the open file description commands refuse a request whose l_pid is not 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

SeenLock seenFrom(const struct flock& answer) {
  SeenLock seen;
  seen.locked = answer.l_type != F_UNLCK;
  seen.forWriting = answer.l_type == F_WRLCK;
  seen.start = answer.l_start;
  seen.length = answer.l_len;
  seen.ofAnOpen = answer.l_pid == -1;
  return seen;
}

// Opens for reading and writing where that is allowed, so that a probe of
// either lock type is accepted; read-only otherwise.
int openToProbe(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  return fd >= 0 ? fd : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace

SeenLock lockSeenInProcess(const std::string& path) {
  const int fd = openToProbe(path);
  struct flock probe = wholeFileWriteLock();
  const bool asked = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
  if (fd >= 0) {
    ::close(fd);
  }
  return asked ? seenFrom(probe) : SeenLock{};
}

SeenLock lockSeenByAnotherProgram(const std::string& path) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return {};
  }
  // A child does not inherit its parent's process-wide record locks, so F_GETLK, which skips the
  // caller's own, reports those too.
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = openToProbe(path);
    struct flock probe = wholeFileWriteLock();
    if (fd < 0 || ::fcntl(fd, F_GETLK, &probe) != 0) {
      probe.l_type = F_UNLCK;
    }
    const ssize_t sent = ::write(ends[1], &probe, sizeof probe);
    ::_exit(sent == static_cast<ssize_t>(sizeof probe) ? 0 : 1);
  }
  ::close(ends[1]);
  struct flock answer {};
  answer.l_type = F_UNLCK;
  // The parent's write end is closed by now, so a child that dies without writing gives a short
  // read instead of a hang.
  const bool got =
      child > 0 && ::read(ends[0], &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer);
  ::close(ends[0]);
  if (child > 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  return got ? seenFrom(answer) : SeenLock{};
}

HeldLock::HeldLock(const std::string& path, bool forWriting, off_t start, off_t length) {
  fd_ = ::open(path.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  struct flock lock = wholeFileWriteLock();
  lock.l_type = forWriting ? F_WRLCK : F_RDLCK;
  lock.l_start = start;
  lock.l_len = length;
  // F_OFD_SETLK does not wait: a conflicting lock leaves held_ false at once.
  held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

HeldLock::~HeldLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

}  // namespace ages::test
