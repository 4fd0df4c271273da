// Every file call of a small run made to fail in turn, with every kind of
// failure, inside this process: each run must end with the error number
// of that file call and that failure, and lose nothing. Below the system interface, the real
// binary's system calls interrupted or cut short, its call pattern and its writes to standard
// output are checked on the binary itself. How the matrix tells apart what
// a run left behind is LeftBehindTest.cc.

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

void expectEveryFaultEndsAsItsFileErrorGives(const BoardShape& shape,
                                             const std::vector<Outcome>& reached) {
  const MatrixSummary summary = runFaultMatrix(shape);
  std::ostringstream table;
  printMatrix(summary, table);
  std::cout << table.str();
  EXPECT_TRUE(summary.failures.empty()) << table.str();
  ASSERT_GT(summary.runs, 0);
  int allowed = 0;
  for (const auto& [outcome, count] : summary.byOutcome) {
    if (isAllowed(outcome)) {
      allowed += count;
    }
  }
  EXPECT_EQ(allowed, summary.runs);
  // Each of these endings is reached by some fault, so none of the checks is idle.
  for (const Outcome outcome : reached) {
    EXPECT_GT(summary.byOutcome.count(outcome), 0U) << outcomeName(outcome);
  }
}

TEST(FaultMatrixTest, EveryFaultOfASmallRunEndsWithItsFileErrorAndKeepsTheFiles) {
  expectEveryFaultEndsAsItsFileErrorGives(
      BoardShape{10, true, true, 1500},
      {Outcome::CompleteRun, Outcome::FailedChartOld, Outcome::FailedWholeWriteOuts,
       Outcome::FailedShortWriteOut, Outcome::FailedChartComplete});
}

// The same with neither the user base nor the chart there: the creating
// opens fail too, and a run that fails after a creation leaves empty files.
TEST(FaultMatrixTest, EveryFaultOfARunThatCreatesItsFilesEndsWithItsFileError) {
  expectEveryFaultEndsAsItsFileErrorGives(
      BoardShape{0, false, false, 0},
      {Outcome::CompleteRun, Outcome::FailedChartOld, Outcome::FailedWholeWriteOuts,
       Outcome::FailedChartComplete});
}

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

// A chart sent to a device: every write goes out as it is formed, and any
// failed write or close is "Device I/O error".
TEST(FaultMatrixTest, EveryFaultOfARunIntoTheNullDeviceEndsWithItsFileError) {
  expectEveryFaultEndsAsItsFileErrorGives(
      BoardShape{3, true, false, 0, true},
      {Outcome::CompleteRun, Outcome::FailedChartOld, Outcome::FailedOnDevice});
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

// The same run inside this process asks the system for each file once: one
// open, identity and close per file, one read of the small ages.cfg, one
// positioned read per record and one for the end, the chart's lock, the
// question whether the new chart fits, the cut and the room set aside, and
// one write per 512-byte write-out; the path questions only for the
// names it resolves.
TEST(FaultMatrixTest, TheRunAsksTheSystemForEachFileCallOnce) {
  const int users = 12;
  const FaultBoard board(BoardShape{users, true, true, 700});
  const InProcessRun run = runInProcess(board, {});
  ASSERT_EQ(run.end.status, 0) << run.output;
  EXPECT_TRUE(run.leftOpen.empty());
  const std::size_t chartSize = readFile(board.chartPath()).size();
  std::map<std::string, std::map<std::string, int>> calls;
  for (const LoggedCall& call : run.log) {
    if (call.kind == CallKind::StandardOutput) {
      continue;
    }
    ++calls[call.path.substr(call.path.rfind('/') + 1)][callKindName(call.kind)];
  }
  const std::map<std::string, std::map<std::string, int>> expected{
      {"", {{"working folder", 3}}},
      {"tty", {{"controlling terminal", 1}}},
      {"ages.cfg",
       {{"presence", 1}, {"open", 1}, {"opened identity", 1}, {"read", 1}, {"close", 1}}},
      {"users.dat",
       {{"presence", 1},
        {"open", 1},
        {"opened identity", 1},
        {"positioned read", users + 1},
        {"close", 1}}},
      {"AGES.ANS",
       {{"presence", 1},
        {"identity", 1},
        {"open", 1},
        {"opened identity", 1},
        {"lock", 1},
        {"room", 1},
        {"cut", 1},
        {"reserve", 1},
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
