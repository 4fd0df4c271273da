// A fault injector for whole runs of the ages binary, loaded with
// LD_PRELOAD. It counts the run's file calls (open, read, pread, write,
// ftruncate, close and fstat on the files the run opens by name) and makes
// one of them fail. Standard input, output and error and the terminal are
// not counted: the report goes there and its write errors are ignored.
//
// Set by environment variables that only this library reads:
//   AGES_FAULT_AT=N       the counted call to fail (1 is the first; unset or
//                         0 fails none)
//   AGES_FAULT_KIND=K     eio, enospc, eacces, eagain, eintr (the call fails
//                         with that errno), short (a read or write moves half the bytes,
//                         at least one less than asked), full (a short write,
//                         then every later write fails with ENOSPC)
//   AGES_FAULT_LOG=path   appends one line per call: index (0 for a call that
//                         is not counted), function, file, result, note; and
//                         at the end of the process one "exit" line per file
//                         still open
//   AGES_FAULT_QUIET=1    logs only the opens and closes (and the exit lines)
//   AGES_FAULT_STDIO=1    counts only the writes to standard output and
//                         standard error instead (the report goes there)
//   AGES_FAULT_KIND=epipe is also known, for those writes, and enomedium
//                         and emediumtype (a missing or a foreign medium)
//   AGES_FAULT_LOCK_ERRNO=E makes every open file description lock call
//                         (fcntl with F_OFD_SETLK) fail with errno E, as a
//                         file system or kernel without such locks, or a
//                         lock held elsewhere, answers; not counted
//   AGES_FAULT_STALL_MS=M makes calls wait M milliseconds before they are
//                         performed (a slow disk): the counted call
//                         AGES_FAULT_STALL_AT=N, and every pread at the byte
//                         offset AGES_FAULT_STALL_OFFSET=B
//   AGES_FAULT_STALL_UNTIL=path ends each of those waits early, as soon as
//                         the file exists: a test holds the run at that
//                         call until it has done what must come first. The
//                         file path.waiting is created when a wait begins.
//                         Such a wait holds the break signals (SIGINT,
//                         SIGTERM, SIGHUP) until it ends, and creates
//                         path.signal when one has arrived (a key sent
//                         through a terminal comes a moment after it is
//                         typed)
//
// A failed open, read, write, fstat or ftruncate is not performed at all. A
// failed close still releases the descriptor, as Linux always does.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

enum class Kind {
  None,
  Eio,
  Enospc,
  Eacces,
  Eagain,
  Eintr,
  Epipe,
  Enomedium,
  Emediumtype,
  Short,
  Full
};

constexpr int TrackedFds = 1024;
constexpr int PathLength = 512;

struct State {
  bool ready = false;
  long faultAt = 0;
  Kind kind = Kind::None;
  int logFd = -1;
  bool quiet = false;
  bool stdio = false;
  long counted = 0;
  long stallMilliseconds = 0;
  long stallAt = 0;
  long long stallOffset = -1;
  int lockErrno = 0;
  char stallUntil[PathLength] = {};
  bool diskFull = false;
  bool tracked[TrackedFds] = {};
  char paths[TrackedFds][PathLength] = {};
};

State state;

Kind kindNamed(const char* name) {
  if (name == nullptr) {
    return Kind::None;
  }
  if (std::strcmp(name, "eio") == 0) {
    return Kind::Eio;
  }
  if (std::strcmp(name, "enospc") == 0) {
    return Kind::Enospc;
  }
  if (std::strcmp(name, "eacces") == 0) {
    return Kind::Eacces;
  }
  if (std::strcmp(name, "eagain") == 0) {
    return Kind::Eagain;
  }
  if (std::strcmp(name, "eintr") == 0) {
    return Kind::Eintr;
  }
  if (std::strcmp(name, "epipe") == 0) {
    return Kind::Epipe;
  }
  if (std::strcmp(name, "enomedium") == 0) {
    return Kind::Enomedium;
  }
  if (std::strcmp(name, "emediumtype") == 0) {
    return Kind::Emediumtype;
  }
  if (std::strcmp(name, "short") == 0) {
    return Kind::Short;
  }
  if (std::strcmp(name, "full") == 0) {
    return Kind::Full;
  }
  return Kind::None;
}

void setUp() {
  if (state.ready) {
    return;
  }
  state.ready = true;
  if (const char* at = std::getenv("AGES_FAULT_AT")) {
    state.faultAt = std::strtol(at, nullptr, 10);
  }
  state.kind = kindNamed(std::getenv("AGES_FAULT_KIND"));
  if (const char* quiet = std::getenv("AGES_FAULT_QUIET")) {
    state.quiet = quiet[0] == '1';
  }
  if (const char* stdio = std::getenv("AGES_FAULT_STDIO")) {
    state.stdio = stdio[0] == '1';
  }
  if (const char* ms = std::getenv("AGES_FAULT_STALL_MS")) {
    state.stallMilliseconds = std::strtol(ms, nullptr, 10);
  }
  if (const char* at = std::getenv("AGES_FAULT_STALL_AT")) {
    state.stallAt = std::strtol(at, nullptr, 10);
  }
  if (const char* offset = std::getenv("AGES_FAULT_STALL_OFFSET")) {
    state.stallOffset = std::strtoll(offset, nullptr, 10);
  }
  if (const char* lockErrno = std::getenv("AGES_FAULT_LOCK_ERRNO")) {
    state.lockErrno = static_cast<int>(std::strtol(lockErrno, nullptr, 10));
  }
  if (const char* until = std::getenv("AGES_FAULT_STALL_UNTIL")) {
    (void)std::snprintf(state.stallUntil, sizeof state.stallUntil, "%s", until);
  }
  if (const char* log = std::getenv("AGES_FAULT_LOG")) {
    // The log is opened by the system call itself, so it is never counted.
    state.logFd = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  }
}

__attribute__((constructor)) void startUp() {
  setUp();
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void logLine(long index, const char* function, const char* path, long result, const char* note) {
  if (state.logFd < 0) {
    return;
  }
  char line[PathLength + 128];
  const int length = std::snprintf(line, sizeof line, "%ld\t%s\t%s\t%ld\t%s\n", index, function,
                                   path, result, note);
  if (length > 0) {
    const size_t formed = static_cast<size_t>(length);
    ::syscall(SYS_write, state.logFd, line, formed < sizeof line ? formed : sizeof line - 1);
  }
}

bool isTracked(int fd) {
  return fd >= 0 && fd < TrackedFds && state.tracked[fd];
}

// Whether the calls on the descriptor are counted: the run's files, or in
// the standard-stream mode only standard output and standard error.
bool isCounted(int fd) {
  return state.stdio ? fd == 1 || fd == 2 : isTracked(fd);
}

const char* pathOf(int fd) {
  if (state.stdio && fd == 1) {
    return "<stdout>";
  }
  if (state.stdio && fd == 2) {
    return "<stderr>";
  }
  return isTracked(fd) ? state.paths[fd] : "?";
}

void track(int fd, const char* asOpened) {
  if (fd < 0 || fd >= TrackedFds) {
    return;
  }
  char link[64];
  (void)std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, state.paths[fd], PathLength - 1);
  if (length > 0) {
    state.paths[fd][length] = '\0';
  } else {
    (void)std::snprintf(state.paths[fd], PathLength, "%s", asOpened);
  }
  state.tracked[fd] = true;
}

const char* errnoName(int error) {
  switch (error) {
    case EIO:
      return "EIO";
    case ENOSPC:
      return "ENOSPC";
    case EACCES:
      return "EACCES";
    case EAGAIN:
      return "EAGAIN";
    case EINTR:
      return "EINTR";
    case EPIPE:
      return "EPIPE";
    case ENOENT:
      return "ENOENT";
    case EEXIST:
      return "EEXIST";
    case ENXIO:
      return "ENXIO";
    default:
      return "errno";
  }
}

int errnoOf(Kind kind) {
  switch (kind) {
    case Kind::Eio:
      return EIO;
    case Kind::Enospc:
      return ENOSPC;
    case Kind::Eacces:
      return EACCES;
    case Kind::Eagain:
      return EAGAIN;
    case Kind::Eintr:
      return EINTR;
    case Kind::Epipe:
      return EPIPE;
    case Kind::Enomedium:
      return ENOMEDIUM;
    case Kind::Emediumtype:
      return EMEDIUMTYPE;
    default:
      return 0;
  }
}

// Creates the file named by the release file and the suffix, by the system
// calls themselves, so nothing of it is counted.
void noteStall(const char* suffix) {
  if (state.stallUntil[0] == '\0') {
    return;
  }
  char path[PathLength + 16];
  (void)std::snprintf(path, sizeof path, "%s%s", state.stallUntil, suffix);
  const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::syscall(SYS_close, fd);
  }
}

// Waits the time, whatever signals arrive meanwhile.
void sleepFor(long milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The break signals, held during a stall that a release file ends.
sigset_t breakSignals() {
  sigset_t breaks;
  sigemptyset(&breaks);
  sigaddset(&breaks, SIGINT);
  sigaddset(&breaks, SIGTERM);
  sigaddset(&breaks, SIGHUP);
  return breaks;
}

bool breakSignalHeld() {
  sigset_t pending;
  sigemptyset(&pending);
  return ::sigpending(&pending) == 0 &&
         (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
          sigismember(&pending, SIGHUP) == 1);
}

// Whether the file that ends a stall exists; asked of the system directly,
// so the question is never counted.
bool stallReleased() {
  return state.stallUntil[0] != '\0' &&
         ::syscall(SYS_faccessat, AT_FDCWD, state.stallUntil, F_OK, 0) == 0;
}

// Waits the stall time, whatever signals arrive meanwhile, or until the
// release file exists. Such a wait holds the break signals until it ends,
// so that it can tell that one has arrived; the process takes it then, as
// it would have taken it during the call.
void stall() {
  if (state.stallUntil[0] == '\0') {
    sleepFor(state.stallMilliseconds);
    return;
  }
  const sigset_t breaks = breakSignals();
  sigset_t before;
  const bool held = ::sigprocmask(SIG_BLOCK, &breaks, &before) == 0;
  noteStall(".waiting");
  bool noted = false;
  constexpr long Step = 10;
  for (long waited = 0; waited < state.stallMilliseconds && !stallReleased(); waited += Step) {
    sleepFor(Step);
    if (held && !noted && breakSignalHeld()) {
      noteStall(".signal");
      noted = true;
    }
  }
  if (held) {
    (void)::sigprocmask(SIG_SETMASK, &before, nullptr);
  }
}

// What happens to one counted call.
struct Decision {
  long index = 0;
  int error = 0;       // fail with this errno, without performing the call
  bool halve = false;  // perform with half the count
};

// Counts the call and decides its fate. A kind that does not fit the call
// (a short open, EINTR from fstat) leaves the call alone.
Decision decide(bool transfers, bool canBeInterrupted, bool isWrite) {
  Decision decision;
  decision.index = ++state.counted;
  if (state.stallMilliseconds > 0 && decision.index == state.stallAt) {
    stall();
  }
  if (state.diskFull && isWrite) {
    decision.error = ENOSPC;
    return decision;
  }
  if (decision.index != state.faultAt) {
    return decision;
  }
  switch (state.kind) {
    case Kind::None:
      break;
    case Kind::Short:
      decision.halve = transfers;
      break;
    case Kind::Full:
      if (isWrite) {
        decision.halve = true;
        state.diskFull = true;
      }
      break;
    case Kind::Eintr:
      if (canBeInterrupted) {
        decision.error = EINTR;
      }
      break;
    default:
      decision.error = errnoOf(state.kind);
      break;
  }
  return decision;
}

size_t halved(size_t count) {
  return count / 2;
}

void logResult(const Decision& decision, const char* function, const char* path, long result,
               int error) {
  if (state.quiet && std::strncmp(function, "open", 4) != 0 &&
      std::strcmp(function, "close") != 0) {
    return;
  }
  char note[64];
  if (decision.error != 0) {
    (void)std::snprintf(note, sizeof note, "injected %s", errnoName(decision.error));
  } else if (decision.halve) {
    (void)std::snprintf(note, sizeof note, "injected short");
  } else if (result < 0) {
    (void)std::snprintf(note, sizeof note, "%s", errnoName(error));
  } else {
    (void)std::snprintf(note, sizeof note, "ok");
  }
  logLine(decision.index, function, path, result, note);
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

bool isTerminalPath(const char* path) {
  return path != nullptr && std::strcmp(path, "/dev/tty") == 0;
}

int countedOpen(const char* function, int dirFd, const char* path, int flags, mode_t mode) {
  setUp();
  const bool withDir = dirFd != AT_FDCWD || std::strncmp(function, "openat", 6) == 0;
  auto callReal = [&]() -> int {
    if (withDir) {
      return real<OpenAtFunction>(function)(dirFd, path, flags, mode);
    }
    return real<OpenFunction>(function)(path, flags, mode);
  };
  if (isTerminalPath(path) || state.stdio) {
    const int fd = callReal();
    if (fd >= 0 && !isTerminalPath(path)) {
      track(fd, path);
    }
    const int error = errno;
    logLine(0, function, path, fd, fd < 0 ? errnoName(error) : "not counted");
    errno = error;
    return fd;
  }
  // A creating open is logged as such: the matrix tells the creation apart.
  char name[32];
  (void)std::snprintf(name, sizeof name, "%s%s", function, (flags & O_CREAT) != 0 ? "+creat" : "");
  const Decision decision = decide(false, true, false);
  if (decision.error != 0) {
    logResult(decision, name, path, -1, decision.error);
    errno = decision.error;
    return -1;
  }
  const int fd = callReal();
  const int error = errno;
  if (fd >= 0) {
    track(fd, path);
  }
  logResult(decision, name, fd >= 0 ? pathOf(fd) : path, fd, error);
  errno = error;
  return fd;
}

mode_t modeArgument(int flags, va_list& arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    return static_cast<mode_t>(va_arg(arguments, int));
  }
  return 0;
}

template <typename Call>
ssize_t countedTransfer(const char* function, int fd, size_t count, bool isWrite, Call call) {
  setUp();
  if (!isCounted(fd)) {
    return call(count);
  }
  const Decision decision = decide(true, true, isWrite);
  if (decision.error != 0) {
    logResult(decision, function, pathOf(fd), -1, decision.error);
    errno = decision.error;
    return -1;
  }
  const ssize_t done = call(decision.halve ? halved(count) : count);
  const int error = errno;
  logResult(decision, function, pathOf(fd), static_cast<long>(done), error);
  errno = error;
  return done;
}

template <typename Call>
int countedPlain(const char* function, int fd, bool canBeInterrupted, Call call) {
  setUp();
  if (!isCounted(fd) || state.stdio) {
    return call();
  }
  const Decision decision = decide(false, canBeInterrupted, false);
  if (decision.error != 0) {
    logResult(decision, function, pathOf(fd), -1, decision.error);
    errno = decision.error;
    return -1;
  }
  const int done = call();
  const int error = errno;
  logResult(decision, function, pathOf(fd), done, error);
  errno = error;
  return done;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return countedOpen("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return countedOpen("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return countedOpen("openat", dirFd, path, flags, mode);
}

int openat64(int dirFd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return countedOpen("openat64", dirFd, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t count) {
  static const auto RealFunction = real<ssize_t (*)(int, void*, size_t)>("read");
  return countedTransfer("read", fd, count, false,
                         [&](size_t n) { return RealFunction(fd, buffer, n); });
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static const auto RealFunction = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (state.stallMilliseconds > 0 && offset == state.stallOffset && isTracked(fd)) {
    stall();
  }
  return countedTransfer("pread", fd, count, false,
                         [&](size_t n) { return RealFunction(fd, buffer, n, offset); });
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  static const auto RealFunction = real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  if (state.stallMilliseconds > 0 && offset == state.stallOffset && isTracked(fd)) {
    stall();
  }
  return countedTransfer("pread64", fd, count, false,
                         [&](size_t n) { return RealFunction(fd, buffer, n, offset); });
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto RealFunction = real<ssize_t (*)(int, const void*, size_t)>("write");
  return countedTransfer("write", fd, count, true,
                         [&](size_t n) { return RealFunction(fd, buffer, n); });
}

int ftruncate(int fd, off_t length) {
  static const auto RealFunction = real<int (*)(int, off_t)>("ftruncate");
  return countedPlain("ftruncate", fd, true, [&] { return RealFunction(fd, length); });
}

int ftruncate64(int fd, off64_t length) {
  static const auto RealFunction = real<int (*)(int, off64_t)>("ftruncate64");
  return countedPlain("ftruncate64", fd, true, [&] { return RealFunction(fd, length); });
}

int fstat(int fd, struct stat* status) {
  static const auto RealFunction = real<int (*)(int, struct stat*)>("fstat");
  return countedPlain("fstat", fd, false, [&] { return RealFunction(fd, status); });
}

int fstat64(int fd, struct stat64* status) {
  static const auto RealFunction = real<int (*)(int, struct stat64*)>("fstat64");
  return countedPlain("fstat64", fd, false, [&] { return RealFunction(fd, status); });
}

}  // extern "C"

namespace {

// The lock call answers the chosen errno; every other command goes on. The
// third argument is a pointer or an int, passed on the same way either is.
int answeredControl(const char* function, int fd, int command, void* argument) {
  setUp();
  if (command == F_OFD_SETLK && state.lockErrno != 0) {
    logLine(0, function, pathOf(fd), -1, "lock answered");
    errno = state.lockErrno;
    return -1;
  }
  const auto realFunction = real<int (*)(int, int, void*)>(function);
  return realFunction(fd, command, argument);
}

}  // namespace

extern "C" {

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* const argument = va_arg(arguments, void*);
  va_end(arguments);
  return answeredControl("fcntl", fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* const argument = va_arg(arguments, void*);
  va_end(arguments);
  return answeredControl("fcntl64", fd, command, argument);
}

int close(int fd) {
  setUp();
  static const auto RealClose = real<int (*)(int)>("close");
  if (!isTracked(fd) || state.stdio) {
    if (isTracked(fd)) {
      state.tracked[fd] = false;
    }
    return RealClose(fd);
  }
  const Decision decision = decide(false, true, false);
  char path[PathLength];
  (void)std::snprintf(path, sizeof path, "%s", pathOf(fd));
  // Linux releases the descriptor whatever close answers.
  const int done = RealClose(fd);
  const int error = errno;
  state.tracked[fd] = false;
  if (decision.error != 0) {
    logResult(decision, "close", path, -1, decision.error);
    errno = decision.error;
    return -1;
  }
  logResult(decision, "close", path, done, error);
  errno = error;
  return done;
}

}  // extern "C"

namespace {

__attribute__((destructor)) void reportOpenFiles() {
  for (int fd = 0; fd < TrackedFds; ++fd) {
    if (state.tracked[fd]) {
      logLine(0, "exit", state.paths[fd], fd, "still open");
    }
  }
}

}  // namespace
