// Every file call of a small run made to fail in turn, with every kind of
// failure, inside this process over the host's real system: each run must
// end with the error number of that file call and that failure, and lose
// nothing. How the matrix tells apart what a run left behind is
// LeftBehindTest.cc.

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "faults/FaultMatrix.h"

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

// A chart sent to a device: every write goes out as it is formed, and any
// failed write or close is "Device I/O error".
TEST(FaultMatrixTest, EveryFaultOfARunIntoTheNullDeviceEndsWithItsFileError) {
  expectEveryFaultEndsAsItsFileErrorGives(
      BoardShape{3, true, false, 0, true},
      {Outcome::CompleteRun, Outcome::FailedChartOld, Outcome::FailedOnDevice});
}

// The same run inside this process asks the system for each file once: one
// open, identity and close per file, one read of the small ages.cfg, one
// positioned read per record and one for the end, the chart's lock, the
// question whether the new chart fits, the cut and the room set aside, and
// one write per 512-byte write-out; the path questions only for the
// names it resolves, and whether a name exists as spelled only on a system
// that does not find a name whatever its letter case.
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
    ++calls[baseName(call.path)][callKindName(call.kind)];
  }
  std::map<std::string, std::map<std::string, int>> expected{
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
  if (hostFileNameConventions().caseBlindNames) {
    for (auto& [name, kinds] : expected) {
      kinds.erase("presence");
    }
  }
  EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace ages::test::faults
