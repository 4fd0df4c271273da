// The whole binary under valgrind's memcheck, in a complete run and in runs
// that fail at the start, during the walk and while writing the chart: no
// invalid access, no leak, and no file of the run left open at the end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "faults/FaultRuns.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"

namespace ages::test::faults {
namespace {

bool valgrindAvailable() {
  return ::access("/usr/bin/valgrind", X_OK) == 0 || ::access("/usr/local/bin/valgrind", X_OK) == 0;
}

struct MemcheckRun {
  int exitStatus = -1;
  std::string report;  // valgrind's own output
};

// Runs ages under memcheck in the directory, without a terminal, with an
// optional limit on the size of files it writes; sends SIGTERM once its
// output holds `breakAt` (when not empty).
MemcheckRun runUnderMemcheck(const std::string& directory, long long fileSizeLimit = -1,
                             const std::string& breakAt = "") {
  const std::string reportPath = directory + "/memcheck.txt";
  ChildStart start;
  start.command = {"valgrind",
                   "--quiet",
                   "--error-exitcode=99",
                   "--leak-check=full",
                   "--show-leak-kinds=definite,indirect,possible",
                   "--errors-for-leak-kinds=definite,indirect,possible",
                   "--track-fds=yes",
                   "--log-file=" + reportPath,
                   AGES_BINARY};
  start.outputFd = createOutputFile(directory + "/stdout.txt");
  start.errorFd = start.outputFd;
  start.prepare = [fileSizeLimit] {
    if (fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      (void)::signal(SIGXFSZ, SIG_IGN);
    }
  };
  const pid_t pid = startChild(directory, start);
  ::close(start.outputFd);
  MemcheckRun run;
  bool signalled = false;
  const Ending ending = waitWithTimeout(pid, 300, [&] {
    if (!breakAt.empty() && !signalled &&
        contentsOrAbsent(directory + "/stdout.txt").find(breakAt) != std::string::npos) {
      ::kill(pid, SIGTERM);
      signalled = true;
    }
  });
  const int status = ending.status;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  run.report = fileExists(reportPath) ? readFile(reportPath) : "";
  return run;
}

TEST(MemoryTest, MemcheckFindsNothingInCompleteAndFailedRuns) {
  if (!valgrindAvailable()) {
    GTEST_SKIP() << "valgrind is not installed";
  }
  if (preloadValue().find(':') != std::string::npos) {
    GTEST_SKIP() << "the binary carries the address sanitizer, which memcheck cannot run";
  }
  struct Case {
    const char* name;
    int exitStatus;  // 1000 + the signal for a death by signal
    long long fileSizeLimit;
  };
  const Case cases[] = {
      {"complete run", 0, -1},
      {"missing ages.cfg", 53, -1},
      {"type mismatch during the walk", 13, -1},
      {"disk full while writing the chart", 61, 700},
      {"break during the walk", 1000 + SIGTERM, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir board;
    const std::string name = c.name;
    if (name != "missing ages.cfg") {
      writeFile(board / "ages.cfg", ConfigLines{}.text());
    }
    std::string users = spreadUserBase(30);
    if (name == "type mismatch during the walk") {
      users += userRecord("%1");
    }
    writeFile(board / "users.dat", users);
    writeFile(board / "AGES.ANS", std::string(2000, 'o'));
    std::string breakAt;
    if (name == "break during the walk") {
      // A long walk: 400,000 records of a sparse file.
      writeSparseFile(board / "users.dat", 400001LL * 1567);
      breakAt = "Processing User: 1000 ";
    }
    const MemcheckRun run = runUnderMemcheck(board.path(), c.fileSizeLimit, breakAt);
    if (run.report.find("unhandled dwarf2 abbrev form") != std::string::npos) {
      GTEST_SKIP() << "this valgrind cannot read the binary's debug information (DWARF 5, as "
                      "clang writes it; build with -gdwarf-4 to check it)";
    }
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.report;
    // --quiet leaves only errors, leaks and the descriptors still open.
    for (const char* file : {"ages.cfg", "users.dat", "AGES.ANS"}) {
      EXPECT_EQ(run.report.find(std::string("/") + file), std::string::npos)
          << file << " was left open:\n"
          << run.report;
    }
    if (!breakAt.empty()) {
      const std::string output = readFile(board / "stdout.txt");
      ASSERT_GE(output.size(), 7U) << output;
      EXPECT_EQ(output.substr(output.size() - 7), "*Break*");
      EXPECT_EQ(readFile(board / "AGES.ANS"), std::string(2000, 'o'));
    }
    EXPECT_EQ(run.report.find("definitely lost"), std::string::npos) << run.report;
    EXPECT_EQ(run.report.find("Invalid "), std::string::npos) << run.report;
  }
}

}  // namespace
}  // namespace ages::test::faults
