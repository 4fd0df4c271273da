#pragma once

// Child processes of a test: the real ages binary (or another program)
// started in a board's directory, in a new session without a controlling
// terminal, waited for with a time limit, and its output read to the end.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/Board.h"

namespace ages::test {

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
  bool closeStandardError = false;    // start with descriptor 2 closed
};

// Runs the ages binary in the directory, in a new session without a
// controlling terminal, and waits for it.
RunResult runAgesBinary(const std::string& directory, const RunOptions& options = {});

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

// The uid of an unprivileged account to run the child as ("nobody").
uid_t unprivilegedUid();

// Why the ages binary cannot be run as `uid`, or empty when it can. Only
// root can start a child as another user, and that user must be able to
// reach the program: when the build's own binary lies where the user cannot
// go (a build tree under a folder of mode 700), a run as that user starts a
// copy of it kept in a folder of the temporary directory for as long as
// this process lives. The reason is empty once either is found.
std::string whyAgesCannotRunAs(uid_t uid);

}  // namespace ages::test
