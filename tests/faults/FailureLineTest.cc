// The line a failure writes to standard error, for every kind of failure a
// person meets, in whole runs of the real binary (and, for what the host's
// clock or disk cannot bring about, of the run in this process): the
// message, what it concerns (the file or folder by its full path as found,
// the record, the line of ages.cfg) and the system's reason. A complete
// run writes nothing there. Standard output, the chart and the exit status
// do not depend on the line: with AGES_REFERENCE_BINARY naming a build from
// before it, every board is run by both and they must agree byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "FaultRuns.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "harness/FaultySystem.h"
#include "harness/ScopedEnvironment.h"
#include "platform/Outcomes.h"
#include "run/RunSequence.h"

namespace ages::test {
namespace {

// A user base of a few users, and one whose second user's birth year is no
// number.
const std::string SomeUsers = userBase({"70", "85", "99", "01"});
const std::string MismatchedUsers = userBase({"70", "%1"});

struct Board {
  TempDir dir;
  // The board's folder as the program finds it (links resolved).
  std::string folder() const { return std::filesystem::canonical(dir.path()).string(); }
};

// How the binary is started on a board.
struct Start {
  std::vector<std::pair<std::string, std::string>> environment;
  // Descriptors the run may open beside those it starts with (RLIMIT_NOFILE
  // just above the lowest free one); -1 for no limit.
  long openFiles = -1;
  long long fileSize = -1;   // RLIMIT_FSIZE in bytes, -1 for unchanged
  bool busyChart = false;    // a program runs from the file BUSY meanwhile
  bool lockedChart = false;  // another open of AGES.ANS holds a lock on it meanwhile
};

struct Outcome {
  int exitStatus = -1;
  int signal = 0;
  std::string output;
  std::string errors;
  std::optional<std::string> chart;  // AGES.ANS afterwards, when it is a file
};

std::optional<std::string> regularFile(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return readFile(path);
}

Outcome runBinary(const std::string& binary, const std::string& folder, const Start& start) {
  const ScopedEnvironment environment(start.environment);
  ChildStart child;
  child.command = {binary};
  // Standard output and error go to files beside the board.
  const std::string outputPath = folder + ".out";
  const std::string errorPath = folder + ".err";
  child.outputFd = createOutputFile(outputPath);
  child.errorFd = createOutputFile(errorPath);
  const long openFiles = start.openFiles;
  const long long fileSize = start.fileSize;
  child.prepare = [openFiles, fileSize] {
    if (openFiles >= 0) {
      // The lowest descriptor free once the program runs: not open, or
      // closed by the exec.
      int lowestFree = 0;
      while (true) {
        const int flags = ::fcntl(lowestFree, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) != 0) {
          break;
        }
        ++lowestFree;
      }
      const auto limit = static_cast<rlim_t>(lowestFree + openFiles);
      const rlimit files{limit, limit};
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (fileSize >= 0) {
      const rlimit bytes{static_cast<rlim_t>(fileSize), static_cast<rlim_t>(fileSize)};
      ::setrlimit(RLIMIT_FSIZE, &bytes);
    }
  };
  const pid_t pid = startChild(folder, child);
  ::close(child.outputFd);
  ::close(child.errorFd);
  const Ending ending = waitWithTimeout(pid, 60);
  Outcome outcome;
  outcome.exitStatus = ending.exitStatus();
  outcome.signal = ending.signal();
  outcome.output = readFile(outputPath);
  outcome.errors = readFile(errorPath);
  ::unlink(outputPath.c_str());
  ::unlink(errorPath.c_str());
  outcome.chart = regularFile(folder + "/AGES.ANS");
  return outcome;
}

// A copy of a program, running in the board until the object goes: a file
// that cannot be opened for writing while it runs.
// A write lock on the whole file, held by an open of it in this process
// until the object goes, as another run holds the chart.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~HeldLock() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

class RunningProgram {
 public:
  explicit RunningProgram(const std::string& path) : path_(path) {
    std::filesystem::copy_file("/bin/sleep", path);
    ::chmod(path.c_str(), 0755);
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
    // posix_spawn returns once the program runs (or has failed to start).
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
  }
  ~RunningProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  std::string path_;
  pid_t pid_ = -1;
};

// The counted call of the injector that is the first positioned read of
// the user base, from a logged run of the board.
long firstRecordRead(const std::string& folder) {
  const std::string log = folder + ".calls";
  ::unlink(log.c_str());
  Start start;
  start.environment = {{"LD_PRELOAD", faults::preloadValue()}, {"AGES_FAULT_LOG", log}};
  (void)runBinary(AGES_BINARY, folder, start);
  // The board as it was: the chart that run made is gone again.
  ::unlink((folder + "/AGES.ANS").c_str());
  for (const faults::CallRecord& call : faults::readCallLog(log)) {
    if (call.index > 0 && call.function.starts_with("pread") && call.path.ends_with("users.dat")) {
      return call.index;
    }
  }
  return 0;
}

// The injector failing the first read of a record with the given kind.
Start injectedRecordRead(const std::string& folder, const char* kind) {
  const long at = firstRecordRead(folder);
  Start start;
  start.environment = {{"LD_PRELOAD", faults::preloadValue()},
                       {"AGES_FAULT_AT", std::to_string(at)},
                       {"AGES_FAULT_KIND", kind}};
  return start;
}

void writeBoard(const Board& board, const ConfigLines& lines, const std::string& users) {
  writeFile(board.dir / "ages.cfg", lines.text());
  if (!users.empty()) {
    writeFile(board.dir / "users.dat", users);
  }
}

struct FailureCase {
  const char* name;
  // Lays out the board; returns how the binary is to be started.
  std::function<Start(const Board&)> prepare;
  int exitStatus;
  const char* message;  // of the report on standard output; nullptr for a complete run
  // The line on standard error, given the board's folder; empty for none.
  std::function<std::string(const std::string& folder)> errorLine;
  // The run ends otherwise than before the line came: it is not compared.
  bool endsOtherwiseThanBefore = false;
};

ConfigLines withDataDir(std::string dataDir) {
  ConfigLines lines;
  lines.dataDir = std::move(dataDir);
  return lines;
}

ConfigLines withChartPath(std::string chartPath) {
  ConfigLines lines;
  lines.chartPath = std::move(chartPath);
  return lines;
}

// Lays out ages.cfg and users.dat and starts the binary plainly.
std::function<Start(const Board&)> plainBoard(const ConfigLines& lines,
                                              const std::string& users = SomeUsers) {
  return [lines, users](const Board& board) {
    writeBoard(board, lines, users);
    return Start{};
  };
}

// The board with a symbolic link at the name (relative to the board's
// folder) pointing at the target; the user base is read from dataDir, whose
// folder is made first.
std::function<Start(const Board&)> linkedFile(std::string name, std::string target,
                                              std::string dataDir) {
  return [name = std::move(name), target = std::move(target),
          dataDir = std::move(dataDir)](const Board& board) {
    if (dataDir.empty()) {
      writeBoard(board, {}, SomeUsers);
    } else {
      writeBoard(board, withDataDir(dataDir), {});
      std::filesystem::create_directory(board.dir / dataDir);
    }
    std::filesystem::create_symlink(target, board.dir / name);
    return Start{};
  };
}

// The board, with the injector failing the first read of a record.
std::function<Start(const Board&)> failedRecordRead(const char* kind) {
  return [kind](const Board& board) {
    writeBoard(board, {}, SomeUsers);
    return injectedRecordRead(board.dir.path(), kind);
  };
}

// The line of a failure of record 2 of the board's user base.
std::function<std::string(const std::string&)> recordLine(std::string message, std::string reason) {
  return [message = std::move(message), reason = std::move(reason)](const std::string& folder) {
    return "ages: " + message + ": record 2 of " + folder + "/users.dat (" + reason + ")";
  };
}

const std::vector<FailureCase>& failureCases() {
  static const std::vector<FailureCase> Cases = {
      {"a complete run", plainBoard({}), 0, nullptr, [](const std::string&) { return ""; }},
      {"no ages.cfg", [](const Board&) { return Start{}; }, 53, "File not found",
       [](const std::string& f) {
         return "ages: File not found: ages.cfg in " + f + " (No such file or directory)";
       }},
      {"ages.cfg of 13 lines",
       [](const Board& board) {
         const std::string text = ConfigLines{}.text();
         writeFile(board.dir / "ages.cfg", text.substr(0, text.rfind("7\r\n")));
         return Start{};
       },
       62, "Input past end of file",
       [](const std::string& f) {
         return "ages: Input past end of file: ages.cfg in " + f + " ends before line 14";
       }},
      {"ages.cfg a directory, found in capitals",
       [](const Board& board) {
         std::filesystem::create_directory(board.dir / "AGES.CFG");
         return Start{};
       },
       75, "Path/File access error",
       [](const std::string& f) {
         return "ages: Path/File access error: AGES.CFG in " + f + " (Is a directory)";
       }},
      {"ages.cfg a link to an endless device",
       [](const Board& board) {
         std::filesystem::create_symlink("/dev/zero", board.dir / "ages.cfg");
         return Start{};
       },
       5, "Illegal function call",
       [](const std::string& f) {
         return "ages: Illegal function call: ages.cfg in " + f +
                ", line 1, is longer than 32767 bytes";
       },
       // It used to read for ever.
       true},
      {"a chart that is a running program",
       [](const Board& board) {
         writeBoard(board, withChartPath("BUSY"), SomeUsers);
         Start start;
         start.busyChart = true;
         return start;
       },
       70, "Permission denied",
       [](const std::string& f) {
         return "ages: Permission denied: " + f + "/BUSY (Text file busy)";
       }},
      {"a chart another run holds",
       [](const Board& board) {
         writeBoard(board, {}, SomeUsers);
         Start start;
         start.lockedChart = true;
         return start;
       },
       70, "Permission denied",
       [](const std::string& f) {
         return "ages: Permission denied: " + f + "/AGES.ANS is locked by another program";
       }},
      {"the user base's folder missing", plainBoard(withDataDir("DATA\\OLD")), 76, "Path not found",
       [](const std::string& f) {
         return "ages: Path not found: " + f +
                "/DATA/OLD, the folder of line 2 of ages.cfg (No such file or directory)";
       }},
      {"the chart's folder missing", plainBoard(withChartPath("BULLETIN\\AGES.ANS")), 76,
       "Path not found",
       [](const std::string& f) {
         return "ages: Path not found: " + f +
                "/BULLETIN, the folder of line 3 of ages.cfg (No such file or directory)";
       }},
      // A link that leads nowhere is named with where it points: its folder
      // is there.
      {"the chart a link to itself", linkedFile("AGES.ANS", "AGES.ANS", {}), 76, "Path not found",
       [](const std::string& f) {
         return "ages: Path not found: " + f +
                "/AGES.ANS, a link to AGES.ANS, line 3 of ages.cfg (Too many levels of symbolic "
                "links)";
       }},
      {"the chart a link into a missing folder", linkedFile("AGES.ANS", "BULLETIN/AGES.ANS", {}),
       76, "Path not found",
       [](const std::string& f) {
         return "ages: Path not found: " + f +
                "/AGES.ANS, a link to BULLETIN/AGES.ANS, line 3 of ages.cfg (No such file or "
                "directory)";
       }},
      {"the user base a link to itself", linkedFile("DATA/USERS.DAT", "USERS.DAT", "DATA"), 76,
       "Path not found",
       [](const std::string& f) {
         return "ages: Path not found: " + f +
                "/DATA/USERS.DAT, a link to USERS.DAT, line 2 of ages.cfg (Too many levels of "
                "symbolic links)";
       }},
      {"the user base a link into a missing folder",
       linkedFile("DATA/USERS.DAT", "../OLD/USERS.DAT", "DATA"), 76, "Path not found",
       [](const std::string& f) {
         return "ages: Path not found: " + f +
                "/DATA/USERS.DAT, a link to ../OLD/USERS.DAT, line 2 of ages.cfg (No such file or "
                "directory)";
       }},
      {"the user base's folder a file",
       [](const Board& board) {
         writeBoard(board, withDataDir("DATA"), SomeUsers);
         writeFile(board.dir / "DATA", "not a folder");
         return Start{};
       },
       76, "Path not found",
       [](const std::string& f) {
         return "ages: Path not found: " + f +
                "/DATA, the folder of line 2 of ages.cfg (Not a directory)";
       }},
      {"a drive that does not exist", plainBoard(withDataDir("D:\\BBS")), 68, "Device unavailable",
       [](const std::string&) {
         return "ages: Device unavailable: \"D:\\BBS\\users.dat\", line 2 of ages.cfg";
       }},
      {"a chart that is a FIFO without a reader",
       [](const Board& board) {
         writeBoard(board, {}, SomeUsers);
         ::mkfifo((board.dir / "AGES.ANS").c_str(), 0644);
         return Start{};
       },
       68, "Device unavailable",
       [](const std::string& f) {
         return "ages: Device unavailable: " + f + "/AGES.ANS (No such device or address)";
       }},
      {"a wildcard in the chart path", plainBoard(withChartPath("AGES*.ANS")), 64, "Bad file name",
       [](const std::string&) { return "ages: Bad file name: \"AGES*.ANS\", line 3 of ages.cfg"; }},
      {"no chart path", plainBoard(withChartPath("; none")), 52, "Bad file name or number",
       [](const std::string&) {
         return "ages: Bad file name or number: line 3 of ages.cfg names no file";
       }},
      {"the chart path naming the user base", plainBoard(withChartPath("USERS.DAT")), 55,
       "File already open",
       [](const std::string& f) {
         return "ages: File already open: " + f +
                "/users.dat, named by line 3 of ages.cfg, is the open user base";
       }},
      {"no free file handle for the chart",
       [](const Board& board) {
         writeBoard(board, {}, SomeUsers);
         writeFile(board.dir / "AGES.ANS", "the old chart");
         Start start;
         start.openFiles = 1;  // the user base
         return start;
       },
       67, "Too many files",
       [](const std::string& f) {
         return "ages: Too many files: " + f + "/AGES.ANS (Too many open files)";
       }},
      {"no free file handle to look for the chart's spelling",
       [](const Board& board) {
         writeBoard(board, {}, SomeUsers);
         Start start;
         start.openFiles = 1;
         return start;
       },
       67, "Too many files",
       [](const std::string& f) {
         return "ages: Too many files: AGES.ANS in " + f +
                ", a folder that cannot be listed (Too many open files)";
       }},
      {"a birth year that is no number", plainBoard({}, MismatchedUsers), 13, "Type mismatch",
       [](const std::string& f) {
         return "ages: Type mismatch: record 3 of " + f + "/users.dat, birth date \"" +
                userRecord("%1").substr(109, 8) + "\"";
       }},
      {"a birth date that holds a terminal control", plainBoard({}, userBase({"70", "%\x9b"})), 13,
       "Type mismatch",
       [](const std::string& f) {
         // The 8-bit control sequence introducer, as its code.
         return "ages: Type mismatch: record 3 of " + f + "/users.dat, birth date \"" +
                userRecord("%\x9b").substr(109, 6) + "%\\x9b\"";
       }},
      {"a user base that is a FIFO",
       [](const Board& board) {
         writeBoard(board, {}, {});
         ::mkfifo((board.dir / "users.dat").c_str(), 0644);
         return Start{};
       },
       63, "Bad record number",
       [](const std::string& f) {
         return "ages: Bad record number: record 2 of " + f + "/users.dat (Illegal seek)";
       }},
      {"the chart beyond the file size limit",
       [](const Board& board) {
         writeBoard(board, {}, faults::spreadUserBase(300));
         Start start;
         start.fileSize = 1024;
         return start;
       },
       61, "Disk full",
       [](const std::string& f) { return "ages: Disk full: " + f + "/AGES.ANS (File too large)"; }},
      {"the chart on a full device", plainBoard(withChartPath("C:\\dev\\full")), 57,
       "Device I/O error",
       [](const std::string&) {
         return "ages: Device I/O error: /dev/full (No space left on device)";
       }},
      {"a failing read of a record", failedRecordRead("eio"), 57, "Device I/O error",
       recordLine("Device I/O error", "Input/output error")},
      {"a missing medium", failedRecordRead("enomedium"), 71, "Disk not ready",
       recordLine("Disk not ready", "No medium found")},
      {"a foreign medium", failedRecordRead("emediumtype"), 72, "Disk-media error",
       recordLine("Disk-media error", "Wrong medium type")},
  };
  return Cases;
}

// What holds the chart while the run goes on, as the start asks: a program
// running from it, or a lock on it.
struct HeldMeanwhile {
  HeldMeanwhile(const Board& board, const Start& start) {
    if (start.busyChart) {
      busy.emplace(board.dir / "BUSY");
    }
    if (start.lockedChart) {
      lock.emplace(board.dir / "AGES.ANS");
    }
  }
  bool held() const { return (!busy || busy->running()) && (!lock || lock->held()); }
  std::optional<RunningProgram> busy;
  std::optional<HeldLock> lock;
};

// Standard error holds exactly the case's line and a line feed; standard
// output ends with the report of the message; the exit status is the
// error number.
void expectOutcome(const FailureCase& c, const std::string& folder, const Outcome& run) {
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  const std::string line = c.errorLine(folder);
  EXPECT_EQ(run.errors, line.empty() ? "" : line + "\n");
  if (c.message != nullptr) {
    EXPECT_TRUE(endsWithReport(run.output, c.message, AnyLine)) << tailOf(run.output);
  } else {
    EXPECT_EQ(run.output.find("module AGES"), std::string::npos);
  }
}

// The sanitizers' run-time needs descriptors of its own: it cannot work
// with no descriptor to spare.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizerRuntime = true;
#else
constexpr bool SanitizerRuntime = false;
#endif

TEST(FailureLine, EveryKindOfFailureNamesWhatItConcernsAndWhy) {
  for (const FailureCase& c : failureCases()) {
    SCOPED_TRACE(c.name);

    const Board board;
    const Start start = c.prepare(board);
    if (SanitizerRuntime && start.openFiles >= 0) {
      std::cout << "not under the sanitizers: " << c.name << "\n";
      continue;
    }
    const HeldMeanwhile meanwhile(board, start);
    ASSERT_TRUE(meanwhile.held());
    expectOutcome(c, board.folder(), runBinary(AGES_BINARY, board.dir.path(), start));
  }
}

// A build from before the line runs every board too: standard output, the
// chart and the exit status are the same byte for byte.
TEST(FailureLine, StandardOutputTheChartAndTheStatusAreThoseOfTheReference) {
  const char* reference = std::getenv("AGES_REFERENCE_BINARY");
  if (reference == nullptr || *reference == '\0') {
    GTEST_SKIP() << "AGES_REFERENCE_BINARY names no build to compare with";
  }
  int compared = 0;
  for (const FailureCase& c : failureCases()) {
    if (c.endsOtherwiseThanBefore) {
      continue;
    }
    SCOPED_TRACE(c.name);
    Outcome runs[2];
    const std::string binaries[2] = {AGES_BINARY, reference};
    for (int i = 0; i < 2; ++i) {
      const Board board;
      const Start start = c.prepare(board);
      const HeldMeanwhile meanwhile(board, start);
      ASSERT_TRUE(meanwhile.held());
      runs[i] = runBinary(binaries[i], board.dir.path(), start);
    }
    EXPECT_EQ(runs[0].exitStatus, runs[1].exitStatus);
    EXPECT_EQ(runs[0].output, runs[1].output);
    EXPECT_EQ(runs[0].chart, runs[1].chart);
    ++compared;
  }
  std::cout << "compared " << compared << " runs with " << reference << "\n";
}

// What the host cannot bring about on demand, in whole runs in this process:
// a birth year whose age passes 100 on the day of the run, and records
// beyond 32-bit offsets.
TEST(FailureLine, RunsInTheProcessNameTheirRecord) {
  {
    MemoryBoard board(ConfigLines{}, userBase({"70", "-9"}));
    board.system.setToday({6, 1, 1995});
    const RunResult run = board.run();
    EXPECT_EQ(run.exitStatus, 9);
    EXPECT_EQ(run.errors,
              "ages: Subscript out of range: record 3 of /board/users.dat, birth date \"" +
                  userRecord("-9").substr(109, 8) + "\"\n");
  }
  {
    MemoryBoard board;
    board.system.writeSparseFile("users.dat", 4'300'000'000);
    const RunResult run = board.run();
    EXPECT_EQ(run.exitStatus, 63);
    EXPECT_EQ(run.errors,
              "ages: Bad record number: record 2740887 of /board/users.dat, which starts beyond "
              "4 GiB\n");
  }
}

// A break writes nothing to standard error, nor does a run that completes.
TEST(FailureLine, ABreakWritesNothingThere) {
  MemoryBoard board(ConfigLines{}, faults::spreadUserBase(30));
  board.system.requestBreakWhenOutputHolds("Processing User: 20", SIGTERM);
  const RunResult run = board.run();
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(run.errors, "");
}

// Where descriptor `fd` of the process leads, empty when it is closed.
std::string descriptorTarget(pid_t pid, int fd) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? std::string() : target.string();
}

// Started with standard input, output and error closed, the run puts the
// null device in each place first: the files it opens take none of them,
// so the failure's line cannot reach the user base or the chart.
TEST(FailureLine, ClosedStandardStreamsAreHeldByTheNullDevice) {
  const Board board;
  writeBoard(board, {}, MismatchedUsers);
  writeFile(board.dir / "AGES.ANS", "the old chart");
  // The read of record 3, the failing one, waits until the descriptors
  // have been looked at.
  const std::string released = board.dir / "released";
  const ScopedEnvironment environment({{"LD_PRELOAD", faults::preloadValue()},
                                       {"AGES_FAULT_LOG", "/dev/null"},
                                       {"AGES_FAULT_STALL_MS", "60000"},
                                       {"AGES_FAULT_STALL_OFFSET", std::to_string(2 * 1567)},
                                       {"AGES_FAULT_STALL_UNTIL", released}});
  RunOptions options;
  options.closeStandardStreams = true;
  options.closeStandardError = true;
  RunningAges child = startAges(board.dir.path(), options);
  ASSERT_GT(child.pid, 0);
  const std::string userBase = board.folder() + "/users.dat";
  int userBaseAt = -1;
  for (int look = 0; look < 3000 && userBaseAt < 0; ++look) {
    for (int fd = 0; fd < 16; ++fd) {
      if (descriptorTarget(child.pid, fd) == userBase) {
        userBaseAt = fd;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(userBaseAt, 2);
  for (int fd = 0; fd <= 2; ++fd) {
    EXPECT_EQ(descriptorTarget(child.pid, fd), "/dev/null") << "descriptor " << fd;
  }
  writeFile(released, "");
  const RunResult run = finishAges(child, "");
  EXPECT_EQ(run.exitStatus, 13);
  EXPECT_EQ(readFile(board.dir / "users.dat"), MismatchedUsers);
  EXPECT_EQ(readFile(board.dir / "AGES.ANS"), "the old chart");
}

// Memory that runs out after the walk (here as the chart's first bytes go
// out) concerns no record: the record the walk counted last is done with.
TEST(FailureLine, OutOfMemoryAfterTheWalkNamesNoRecord) {
  MemoryBoard board(ConfigLines{}, SomeUsers);
  FaultySystem system(board.system, {FaultRule{.kind = CallKind::Write,
                                               .at = 1,
                                               .path = "AGES.ANS",
                                               .action = FaultAction::Change,
                                               .change = [] { throw std::bad_alloc(); }}});
  const RunEnd end = runAges(system);
  EXPECT_EQ(end.status, 7);
  EXPECT_EQ(system.rulesFired(), (std::vector<bool>{true}));
  EXPECT_TRUE(endsWithReport(system.standardOutput(), "Out of memory", AnyLine))
      << tailOf(system.standardOutput());
  EXPECT_EQ(system.standardOutput().find(" in line 50 "), std::string::npos);
  EXPECT_EQ(system.standardError(), "ages: Out of memory\n");
}

// After a break the close of the chart writes out what is pending; a full
// disk then is a failure of its own, and its line is written there.
TEST(FailureLine, AFullDiskAtTheCloseAfterABreakHasItsLine) {
  MemoryBoard board(ConfigLines{}, faults::spreadUserBase(300));
  // The break request comes with the chart's second write-out and is taken
  // at the next step; the close's write-out finds the disk full.
  FaultySystem system(
      board.system,
      {FaultRule{CallKind::Write, 2, "AGES.ANS", FaultAction::Break, {}, 0, {}, SIGINT},
       FaultRule{CallKind::Write, 3, "AGES.ANS", FaultAction::Fail, platform::IoFault::NoSpace}});
  const RunEnd end = runAges(system);
  EXPECT_EQ(end.signal, SIGINT);
  EXPECT_EQ(system.rulesFired(), (std::vector<bool>{true, true}));
  EXPECT_NE(system.standardOutput().find("*Break*"), std::string::npos);
  EXPECT_TRUE(endsWithReport(system.standardOutput(), "Disk full", "400"))
      << tailOf(system.standardOutput());
  EXPECT_EQ(system.standardError(), "ages: Disk full: /board/AGES.ANS (No space left on device)\n");
}

}  // namespace
}  // namespace ages::test
