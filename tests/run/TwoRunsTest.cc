// Two runs of the real binary on one board at once: a nightly run and one
// started by hand. The first is slowed in its walk (a read of the user base
// waits), the second starts meanwhile. A chart file is held by the first
// from its opening to its close, so the second ends at its own opening of
// the chart and the chart is the first run's alone; a device takes both.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>
#include <string>

#include "chart/ChartWriter.h"
#include "faults/FaultRuns.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "harness/FileLocks.h"
#include "harness/Raised.h"
#include "harness/ScopedEnvironment.h"

namespace ages::test {
namespace {

constexpr int Users = 40;
// The first run waits this long before it reads record 20, long enough for
// a whole second run to start and end meanwhile.
constexpr int StallMilliseconds = 3000;
constexpr long long RecordLength = 1567;

// A board with its ages.cfg, a user base of users at many ages and, when the
// chart is a file, an old bulletin there.
struct TwoRunBoard {
  explicit TwoRunBoard(const std::string& chartPath) {
    ConfigLines lines;
    lines.chartPath = chartPath;
    writeFile(dir / "ages.cfg", lines.text());
    writeFile(dir / "users.dat", users);
    if (chartPath == "AGES.ANS") {
      writeFile(chart(), oldChart);
    }
  }
  std::string chart() const { return dir / "AGES.ANS"; }

  TempDir dir;
  std::string users = faults::spreadUserBase(Users);
  std::string oldChart = std::string(3000, 'o');
};

// Whether the child is still running (it has not ended, and is not reaped).
bool stillRuns(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

struct TwoRuns {
  RunResult first;
  RunResult second;
  bool secondEndedWhileTheFirstRan = false;
  // The chart file and the lock on it as another program saw them once the
  // second run had ended and the first was still in its walk.
  std::string chartMeanwhile;
  SeenLock lockMeanwhile;
};

// Starts the first run with a read of record 20 slowed, waits until it is
// there (its progress text for record 20 is out), runs the second to its end
// and then lets the first finish.
TwoRuns runTwoAtOnce(const TwoRunBoard& board) {
  TwoRuns runs;
  RunningAges first;
  {
    const ScopedEnvironment slowed({
        {"LD_PRELOAD", faults::preloadValue()},
        {"AGES_FAULT_LOG", "/dev/null"},
        {"AGES_FAULT_STALL_MS", std::to_string(StallMilliseconds)},
        {"AGES_FAULT_STALL_OFFSET", std::to_string((20 - 1) * RecordLength)},
    });
    first = startAges(board.dir.path());
  }
  std::string firstOutput;
  EXPECT_TRUE(readUntil(first, firstOutput, " 20 ")) << tailOf(firstOutput);
  runs.second = runAgesBinary(board.dir.path());
  runs.secondEndedWhileTheFirstRan = stillRuns(first.pid);
  runs.chartMeanwhile = faults::contentsOrAbsent(board.chart());
  runs.lockMeanwhile = lockSeenByAnotherProgram(board.chart());
  runs.first = finishAges(first, firstOutput);
  return runs;
}

// The report of a chart opening that meets another's lock, as the run forms
// it: the message of 70 in the numbered line of the opening, at the address
// of that step.
std::string reportOfALockedChart(const TwoRunBoard& board) {
  const HeldLock other(board.chart());
  EXPECT_TRUE(other.held());
  TestRun run;
  run.context.enterLine(NumberedLine::Setup);
  ChartWriter writer;
  const std::optional<RunError> error =
      raisedIn(run.context, [&] { writer.open(hostSystem(), board.chart(), OpenUserBase{}); });
  return error ? error->reportText() : std::string();
}

TEST(TwoRunsTest, ASecondRunEndsAtTheChartThatTheFirstIsWritingAndTheFirstWritesItAlone) {
  TwoRunBoard board("AGES.ANS");
  const RunResult clean = runAgesBinary(board.dir.path());
  ASSERT_EQ(clean.exitStatus, 0) << tailOf(clean.output);
  const std::string cleanChart = readFile(board.chart());
  writeFile(board.chart(), board.oldChart);
  const std::string report = reportOfALockedChart(board);
  EXPECT_TRUE(endsWithReport(report, RunError::messageText(70), "10")) << report;
  ASSERT_EQ(readFile(board.chart()), board.oldChart);

  const TwoRuns runs = runTwoAtOnce(board);
  EXPECT_TRUE(runs.secondEndedWhileTheFirstRan);
  // The second: the banner, then "Permission denied" in line 10, before any
  // progress text of a walk.
  EXPECT_EQ(runs.second.exitStatus, 70);
  EXPECT_EQ(runs.second.output, redirectedWalkBytes(0) + report);
  EXPECT_TRUE(endsWithReport(runs.second.output, "Permission denied", "10"))
      << tailOf(runs.second.output);
  // Meanwhile the chart still held the old bulletin, and the first run's
  // lock stood over the whole of it, seen by a program that asks for
  // process locks: a lock of an open file, naming no process.
  EXPECT_EQ(runs.chartMeanwhile, board.oldChart);
  EXPECT_TRUE(runs.lockMeanwhile.locked);
  EXPECT_TRUE(runs.lockMeanwhile.forWriting);
  EXPECT_EQ(runs.lockMeanwhile.start, 0);
  EXPECT_EQ(runs.lockMeanwhile.length, 0);
  EXPECT_TRUE(runs.lockMeanwhile.ofAnOpen);
  // The first completes as if it had been alone.
  EXPECT_EQ(runs.first.exitStatus, 0) << tailOf(runs.first.output);
  EXPECT_EQ(runs.first.output, clean.output);
  EXPECT_EQ(readFile(board.chart()), cleanChart);
  EXPECT_EQ(readFile(board.dir / "users.dat"), board.users);
  EXPECT_FALSE(lockSeenByAnotherProgram(board.chart()).locked);
}

// The null device is not locked: both runs send their charts to it and
// complete.
TEST(TwoRunsTest, TwoRunsIntoTheNullDeviceBothComplete) {
  TwoRunBoard board("NUL");
  const TwoRuns runs = runTwoAtOnce(board);
  EXPECT_TRUE(runs.secondEndedWhileTheFirstRan);
  EXPECT_EQ(runs.second.exitStatus, 0) << tailOf(runs.second.output);
  EXPECT_EQ(runs.second.output, redirectedWalkBytes(Users));
  EXPECT_EQ(runs.first.exitStatus, 0) << tailOf(runs.first.output);
  EXPECT_EQ(runs.first.output, redirectedWalkBytes(Users));
  EXPECT_EQ(listDirectory(board.dir.path()), (std::vector<std::string>{"ages.cfg", "users.dat"}));
  EXPECT_EQ(readFile(board.dir / "users.dat"), board.users);
}

}  // namespace
}  // namespace ages::test
