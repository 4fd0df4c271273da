// Every answer of the chart's lock call, and what the run makes of it: its
// exit status, its line on standard error and the chart it leaves. Each
// answer is given twice: in this process, by a faulty system standing in
// front of a board in memory, and to the real binary, whose lock call the
// fault injector answers with the errno. A lock that another open really
// holds, a writer's or a reader's, is met by the real binary too.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "FaultRuns.h"
#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "harness/FaultySystem.h"
#include "harness/FileLocks.h"
#include "harness/ScopedEnvironment.h"
#include "platform/posix/Files.h"
#include "run/RunSequence.h"
#include "support/RunError.h"

namespace ages::test {
namespace {

const std::string OldChart = "the bulletin of last night";

struct LockCase {
  const char* name;
  int error;  // what the lock call answers (errno); 0 for a lock taken
  int exitStatus;
  // The standard-error line after the chart's full path; nothing for a
  // complete run.
  std::optional<std::string> lineAfterPath;
};

// The message of each status, as the report and the line give it.
std::string lineOf(const LockCase& c, const std::string& chartPath) {
  if (!c.lineAfterPath) {
    return {};
  }
  return "ages: " + std::string(RunError::messageText(c.exitStatus)) + ": " + chartPath +
         *c.lineAfterPath + "\n";
}

const LockCase LockCases[] = {
    {"the lock taken", 0, 0, std::nullopt},
    // Another open holds a lock on the file; a reader's lock answers the same.
    {"a lock held elsewhere (EAGAIN)", EAGAIN, 70, " is locked by another program"},
    {"a lock held elsewhere (EACCES)", EACCES, 70, " is locked by another program"},
    // The file system offers no such lock: the run writes without one.
    {"no lock service (ENOLCK)", ENOLCK, 0, std::nullopt},
    {"locks not supported (EOPNOTSUPP)", EOPNOTSUPP, 0, std::nullopt},
    {"locks not supported (ENOTSUP)", ENOTSUP, 0, std::nullopt},
    {"no lock call (ENOSYS)", ENOSYS, 0, std::nullopt},
    {"a kernel without these locks (EINVAL)", EINVAL, 0, std::nullopt},
    // Every other answer is the opening's row of the file errors, with its
    // reason.
    {"a device failure (EIO)", EIO, 57, " (Input/output error)"},
    {"a refused descriptor (EBADF)", EBADF, 75, " (Bad file descriptor)"},
    {"a refusal (EPERM)", EPERM, 75, " (Operation not permitted)"},
    {"a deadlock (EDEADLK)", EDEADLK, 70, " (Resource deadlock avoided)"},
    {"no memory (ENOMEM)", ENOMEM, 7, " (Cannot allocate memory)"},
    {"an answer no row names (EXDEV)", EXDEV, 75, " (Invalid cross-device link)"},
};

// The chart an empty user base gives on the default board: the complete
// run's, and the old one after a failure.
std::string expectedChartAfter(const LockCase& c) {
  return c.exitStatus == 0 ? expectedChart(ChartSettings{}, NoBlocks) : OldChart;
}

TEST(LockAnswerTest, EachAnswerEndsTheRunAsItSaysInProcess) {
  for (const LockCase& c : LockCases) {
    SCOPED_TRACE(c.name);
    MemoryBoard board;
    board.system.writeFile("AGES.ANS", OldChart);
    FaultRule rule{CallKind::Lock, 1, "AGES.ANS"};
    rule.lockAnswer = platform::lockAnswerOf(c.error);
    FaultySystem system(board.system, {rule});
    const RunEnd end = runAges(system);
    EXPECT_EQ(system.rulesFired(), std::vector<bool>{true});
    EXPECT_EQ(end.status, c.exitStatus);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(system.standardError(), lineOf(c, "/board/AGES.ANS"));
    if (c.exitStatus != 0) {
      EXPECT_TRUE(
          endsWithReport(system.standardOutput(), RunError::messageText(c.exitStatus), "10"))
          << tailOf(system.standardOutput());
    }
    EXPECT_EQ(board.chart(), expectedChartAfter(c));
    EXPECT_TRUE(system.openFiles().empty());
  }
}

// A board for the real binary with an old chart in place.
struct BinaryBoard {
  BinaryBoard() {
    writeFile(dir / "ages.cfg", ConfigLines{}.text());
    writeFile(dir / "AGES.ANS", OldChart);
  }
  std::string chartPath() const {
    return std::filesystem::canonical(dir.path()).string() + "/AGES.ANS";
  }
  TempDir dir;
};

TEST(LockAnswerTest, EachAnswerEndsTheRunAsItSaysForTheBinary) {
  for (const LockCase& c : LockCases) {
    SCOPED_TRACE(c.name);
    BinaryBoard board;
    const ScopedEnvironment environment({{"LD_PRELOAD", faults::preloadValue()},
                                         {"AGES_FAULT_LOCK_ERRNO", std::to_string(c.error)}});
    const RunResult run = runAgesBinary(board.dir.path());
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.errors, lineOf(c, board.chartPath()));
    if (c.exitStatus != 0) {
      EXPECT_TRUE(endsWithReport(run.output, RunError::messageText(c.exitStatus), "10"))
          << tailOf(run.output);
    }
    EXPECT_EQ(readFile(board.dir / "AGES.ANS"), expectedChartAfter(c));
  }
}

// A lock that another program really holds, for writing or for reading, is
// the conflict: the chart stays as it was, and so does that lock.
TEST(LockAnswerTest, ALockAnotherProgramHoldsIsPermissionDenied) {
  for (const bool forWriting : {true, false}) {
    SCOPED_TRACE(forWriting ? "a writer's lock" : "a reader's lock");
    BinaryBoard board;
    const HeldLock other(board.dir / "AGES.ANS", forWriting);
    ASSERT_TRUE(other.held());
    const RunResult run = runAgesBinary(board.dir.path());
    EXPECT_EQ(run.exitStatus, 70);
    EXPECT_EQ(run.errors,
              "ages: Permission denied: " + board.chartPath() + " is locked by another program\n");
    EXPECT_TRUE(endsWithReport(run.output, "Permission denied", "10")) << tailOf(run.output);
    EXPECT_EQ(readFile(board.dir / "AGES.ANS"), OldChart);
    EXPECT_TRUE(lockSeenInProcess(board.dir / "AGES.ANS").locked);
  }
}

}  // namespace
}  // namespace ages::test
