// Below the system interface, the real binary's system calls interrupted or
// cut short, its call pattern and its writes to standard output, checked on
// the binary itself under the fault injector. The same faults brought to the
// system interface inside this process are FaultMatrixInProcessTest.cc.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "faults/FaultRuns.h"

namespace ages::test::faults {
namespace {

// The report and the progress texts go to standard output, whose write
// errors are ignored: a failed write loses its own bytes and nothing else.
TEST(StdoutFaultTest, AFailedWriteToStandardOutputLosesOnlyItsOwnBytes) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing run" : "complete run");
    const StdoutSummary summary = runStdoutMatrix(failing);
    std::ostringstream table;
    printStdout(summary, table);
    std::cout << table.str();
    EXPECT_TRUE(summary.failures.empty()) << table.str();
    EXPECT_GT(summary.writes, 3);
    EXPECT_EQ(summary.identical + summary.lessTheWrite, summary.runs);
  }
}

// Runs ages in the directory with standard output a pipe nobody reads any
// more; returns the wait status.
int runIntoClosedPipe(const std::string& directory) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return -1;
  }
  ChildStart start;
  start.outputFd = ends[1];
  const pid_t pid = startChild(directory, start);
  ::close(ends[0]);
  ::close(ends[1]);
  // A run that hangs is killed and fails the test, rather than the suite's
  // time limit.
  return waitWithTimeout(pid, 60).status;
}

TEST(StdoutFaultTest, AClosedOutputPipeNeitherEndsNorChangesTheRun) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing run" : "complete run");
    FaultBoard board(BoardShape{30, true, true, 3000});
    if (failing) {
      board.users += userRecord("%1");
    }
    board.reset();
    const RunResult normal = runAgesBinary(board.dir.path());
    const std::string chart = contentsOrAbsent(board.chartPath());
    board.reset();
    const int status = runIntoClosedPipe(board.dir.path());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), normal.exitStatus);
    EXPECT_EQ(contentsOrAbsent(board.chartPath()), chart);
    EXPECT_EQ(contentsOrAbsent(board.userBasePath()), board.users);
  }
}

// The fault-free run makes exactly these calls: one open,
// fstat and close per file, one read of the small ages.cfg, one positioned
// read per record and one for the end, the cut, and one write per 512-byte
// write-out. The injector counts all of them and nothing else.
TEST(FaultInjectorTest, CountsEveryFileCallOfTheRunOnce) {
  const int users = 12;
  FaultBoard board(BoardShape{users, true, true, 700});
  const std::string logPath = board.dir / "calls.log";
  const RunResult run = runInjected(board.dir.path(), Injection{0, InjectedFault::Eio, logPath});
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
  const std::size_t chartSize = readFile(board.chartPath()).size();
  std::map<std::string, std::map<std::string, int>> calls;
  for (const CallRecord& call : readCallLog(logPath)) {
    if (call.index == 0) {
      continue;
    }
    const std::string name = call.path.substr(call.path.rfind('/') + 1);
    std::string function = call.function;
    if (function.rfind("open", 0) == 0) {
      function = "open";
    }
    if (function.rfind("fstat", 0) == 0) {
      function = "fstat";
    }
    if (function.rfind("pread", 0) == 0) {
      function = "pread";
    }
    if (function.rfind("ftruncate", 0) == 0) {
      function = "ftruncate";
    }
    ++calls[name][function];
  }
  const std::map<std::string, std::map<std::string, int>> expected{
      {"ages.cfg", {{"open", 1}, {"fstat", 1}, {"read", 1}, {"close", 1}}},
      {"users.dat", {{"open", 1}, {"fstat", 1}, {"pread", users + 1}, {"close", 1}}},
      {"AGES.ANS",
       {{"open", 1},
        {"fstat", 1},
        {"ftruncate", 1},
        {"write", static_cast<int>((chartSize + 511) / 512)},
        {"close", 1}}},
  };
  EXPECT_EQ(calls, expected);
}

// The real system makes an interrupted system call again and continues a
// short one: every counted call of the binary, interrupted or cut short in
// turn, leaves the run as it was without the fault.
TEST(SystemCallRetryTest, InterruptedAndShortSystemCallsChangeNothing) {
  for (const BoardShape& shape :
       {BoardShape{10, true, true, 1500}, BoardShape{0, false, false, 0}}) {
    const RetrySummary summary = runRetryMatrix(shape);
    std::ostringstream table;
    printRetries(summary, table);
    std::cout << table.str();
    EXPECT_TRUE(summary.failures.empty()) << table.str();
    EXPECT_GT(summary.runs, static_cast<int>(summary.countedCalls));
    EXPECT_EQ(summary.completed, summary.runs);
  }
}

}  // namespace
}  // namespace ages::test::faults
