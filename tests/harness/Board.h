#pragma once

// A board for whole runs: in this process on a memory system, or in a
// temporary directory for the real ages binary, with its ages.cfg, its user
// base, its chart, and the child process that runs ages there.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/MemorySystem.h"

namespace ages::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// A file of the given size that holds only zero bytes and takes no disk
// (every 1567 bytes of it are a user born in year 0).
void writeSparseFile(const std::string& path, long long size);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> listDirectory(const std::string& path);
// How many descriptors this process has open.
std::size_t openDescriptorCount();

// The 14 lines of an ages.cfg; lines 4 to 14 hold colour digits.
struct ConfigLines {
  std::string boardName = "Night Owl";
  std::string dataDir = ".";
  std::string chartPath = "AGES.ANS";
  std::array<std::string, 11> colours{"1", "2", "3", "4", "5", "6", "7", "2", "3", "6", "7"};
  // The 14 lines joined with the given line end, which also ends line 14.
  std::string text(std::string_view lineEnd = "\r\n") const;
};

// One 1567-byte user record whose birth-date field holds "MM-DD-YY" with
// the given two year bytes (the length byte is 8).
std::string userRecord(std::string_view yearBytes);
// A user base of records with the given year texts, after a first record
// that is never read (record 1).
std::string userBase(const std::vector<std::string>& yearTexts);

// A child process started in a directory, in a new session without a
// controlling terminal, with the ordinary signal dispositions and no signal
// blocked. A standard stream left at -1 is /dev/null; the descriptors given
// stay this process's to close.
struct ChildStart {
  std::vector<std::string> command{AGES_BINARY};  // found on PATH when it has no slash
  int inputFd = -1;
  int outputFd = -1;
  int errorFd = -1;
  // Runs in the child just before the exec (limits, a user, signals of its
  // own); it runs after the fork, so it makes system calls and never throws.
  std::function<void()> prepare;
};
// The child's pid. It exits with 120 when it cannot enter the directory and
// 127 when the exec fails.
pid_t startChild(const std::string& directory, const ChildStart& start);

// How a child ended, waited for at most a given time; one that has not
// ended by then is killed (and `ended` is false) so that it never outlives
// its test.
struct Ending {
  bool ended = false;
  int status = 0;          // the wait status
  double seconds = 0;      // from the start of the wait to the end
  int exitStatus() const;  // -1 unless it exited
  int signal() const;      // 0 unless a signal ended it
};
// `whileWaiting` runs between looks at the child (to signal it at a moment
// of its run, for one).
Ending waitWithTimeout(pid_t pid, double seconds, const std::function<void()>& whileWaiting = {});

// Every byte left to read from the descriptor, to its end.
std::string readToEnd(int fd);
// A descriptor open for writing on a new (emptied) file, closed on exec.
int createOutputFile(const std::string& path);

struct RunOptions {
  std::string stdinText;              // fed to standard input (then closed)
  uid_t runAsUid = 0;                 // non-zero: drop to this user before exec
  long long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes, -1 for none
  int timeoutSeconds = 120;           // the child is killed after this long
  bool closeStandardStreams = false;  // start with descriptors 0 and 1 closed
};

struct RunResult {
  std::string output;   // every byte of standard output
  std::string errors;   // every byte of standard error
  int exitStatus = -1;  // when the process exited
  int signal = 0;       // when a signal ended it
  bool timedOut = false;
};

// Runs the ages binary in the directory, in a new session without a
// controlling terminal, and waits for it.
RunResult runAges(const std::string& directory, const RunOptions& options = {});

// A started child, for tests that signal it while it runs.
// A child still running when this goes (a failed assertion left it) is
// killed and reaped, so it never outlives its test or its directory.
struct RunningAges {
  pid_t pid = -1;
  int outputFd = -1;  // read end of its standard output

  RunningAges() = default;
  RunningAges(RunningAges&& other) noexcept;
  RunningAges& operator=(RunningAges&& other) noexcept;
  RunningAges(const RunningAges&) = delete;
  RunningAges& operator=(const RunningAges&) = delete;
  ~RunningAges();
};
RunningAges startAges(const std::string& directory, const RunOptions& options = {});
// Reads standard output until it holds `marker` (true) or the child's output ends.
bool readUntil(RunningAges& child, std::string& output, std::string_view marker,
               int timeoutSeconds = 60);
RunResult finishAges(RunningAges& child, std::string alreadyRead);

// Runs the whole job in this process on the system; standard output is
// what the run added to the system's.
RunResult runInProcess(MemorySystem& system);

// A memory system holding a board in its working folder "/board": ages.cfg
// with the lines, and users.dat with the records of the given years (none
// when `users` is empty).
struct MemoryBoard {
  explicit MemoryBoard(const ConfigLines& lines = {}, const std::string& users = {});
  RunResult run() { return runInProcess(system); }
  // The chart's bytes; empty when there is no chart file.
  std::string chart(const std::string& path = "AGES.ANS") const;
  MemorySystem system;
};

// Whether standard output ends with the report of the message in the
// numbered line (as in reportPattern).
bool endsWithReport(const std::string& output, std::string_view message, std::string_view line);
// The last bytes of the output, for a failure message.
std::string tailOf(const std::string& output, std::size_t length = 300);

// The uid of an unprivileged account to run the child as ("nobody").
uid_t unprivilegedUid();

// The two-digit form of the current local year, as the program takes it.
int currentTwoDigitYear();

// The two year bytes of a user who is the given age this year (0 to 99); a
// birth year above today's two-digit year belongs to the previous century.
std::string yearTextForAge(int age);
// The same for the given two-digit year of today.
std::string yearTextForAge(int age, int twoDigitYear);

// The two banner lines, as the screen shows them.
inline constexpr std::string_view Banner1 = "                          Quimbrel User Age Profiler";
inline constexpr std::string_view Banner2 = "                       by Vosk of Corrawick";

// What a redirected standard output receives from a complete walk over the
// given number of users (records 2 to users + 2 are read): the banner lines,
// then a progress item for every tenth record on lines of at most 80
// columns, a line end coming first for an item that would pass column 80.
std::string redirectedWalkBytes(long long users);

// The regular expression of a failure report: CR LF, the message, " in line
// ", the numbered line and " of " (or "No line number in " when `line` is
// empty, or either form when it is AnyLine), "module AGES" padded to eight,
// " at address " and two groups of four capital hex digits, CR LF.
inline constexpr std::string_view AnyLine = "*";
std::string reportPattern(std::string_view message, std::string_view line);

}  // namespace ages::test
