// Whole runs of the ages binary over user bases of every kind: the failures
// of opening and walking the user base, the empty user base created on the
// way, and a break in the middle of the walk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "harness/Board.h"

namespace ages::test {
namespace {

struct FailureCase {
  const char* name;
  std::string dataDir;                          // line 2 of ages.cfg
  std::function<void(const TempDir&)> prepare;  // the user base's state
  uid_t runAs;
  int exitStatus;
  const char* message;
  int line;
  bool chartCreated;  // the failure comes after the chart file was opened
};

TEST(ScanRunTest, UserBaseFailuresEndTheRunWithTheirReport) {
  // Record 2,740,886 is the last whose offset fits in 32 bits; this file
  // holds it whole, so the walk goes on to record 2,740,887.
  constexpr off_t kBeyondRecordOffsets = 4'300'000'000;
  const FailureCase cases[] = {
      {"user base in a missing directory", "missing", [](const TempDir&) {}, 0, 76,
       "Path not found", 10, false},
      {"user base that is a directory", ".",
       [](const TempDir& board) { ASSERT_EQ(::mkdir((board / "users.dat").c_str(), 0755), 0); }, 0,
       75, "Path/File access error", 10, false},
      {"user base the user may not read", ".",
       [](const TempDir& board) {
         writeFile(board / "users.dat", userBase({"70"}));
         ASSERT_EQ(::chmod((board / "users.dat").c_str(), 0600), 0);
       },
       unprivilegedUid(), 75, "Path/File access error", 10, false},
      {"a percent sign in a birth year", ".",
       [](const TempDir& board) {
         writeFile(board / "users.dat", userBase({"70", "%1"}));
       },
       0, 13, "Type mismatch", 50, true},
      {"records beyond 32-bit offsets", ".",
       [](const TempDir& board) { writeSparseFile(board / "users.dat", kBeyondRecordOffsets); }, 0,
       63, "Bad record number", 50, true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.runAs != 0 && ::geteuid() != 0) {
      // Only root can hand a file to another owner; as an ordinary user the
      // file below would be readable by the run.
      continue;
    }
    TempDir board;
    ConfigLines lines;
    lines.dataDir = c.dataDir;
    writeFile(board / "ages.cfg", lines.text());
    c.prepare(board);
    const std::vector<std::string> namesBefore = listDirectory(board.path());

    RunOptions options;
    options.runAsUid = c.runAs;
    const RunResult run = runAges(board.path(), options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(std::regex_search(
        run.output, std::regex(reportPattern(c.message, std::to_string(c.line)) + "$")))
        << run.output.substr(run.output.size() > 300 ? run.output.size() - 300 : 0);

    std::vector<std::string> namesAfter = namesBefore;
    if (c.chartCreated) {
      // The chart file was opened before the walk and is left empty.
      namesAfter.push_back("AGES.ANS");
      std::sort(namesAfter.begin(), namesAfter.end());
      EXPECT_EQ(readFile(board / "AGES.ANS"), "");
    }
    EXPECT_EQ(listDirectory(board.path()), namesAfter);
  }
}

TEST(ScanRunTest, MissingUserBaseIsCreatedEmptyAndTheRunCompletes) {
  TempDir board;
  writeFile(board / "ages.cfg", ConfigLines{}.text());
  const RunResult run = runAges(board.path());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_TRUE(fileExists(board / "users.dat"));
  EXPECT_EQ(readFile(board / "users.dat"), "");
  EXPECT_TRUE(fileExists(board / "AGES.ANS"));
  // One record read, none shown: no progress text and no report.
  EXPECT_EQ(run.output.find("Processing User:"), std::string::npos);
  EXPECT_EQ(run.output.find(" in line "), std::string::npos);
}

TEST(ScanRunTest, BreakDuringTheWalkEndsAfterTheProgressTextAndKeepsTheOldChart) {
  TempDir board;
  writeFile(board / "ages.cfg", ConfigLines{}.text());
  // Zero bytes are birth year 0, a valid age, so only the break ends this
  // walk of about 1.9 million records early.
  constexpr off_t kWalkSize = 3'000'000'000;
  writeSparseFile(board / "users.dat", kWalkSize);
  const std::string oldChart = "\x1b[2Jthe chart of yesterday\r\n";
  writeFile(board / "AGES.ANS", oldChart);

  RunningAges child = startAges(board.path());
  std::string output;
  ASSERT_TRUE(readUntil(child, output, "Processing User: 10 "));
  ASSERT_EQ(::kill(child.pid, SIGINT), 0);
  const RunResult run = finishAges(child, output);

  EXPECT_EQ(run.signal, SIGINT);
  // Every tenth record was shown from 10 on, and the break stands right
  // after the last of them.
  const std::string tail = "*Break*";
  ASSERT_GE(run.output.size(), tail.size());
  EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
  // A line end may stand before any item that would pass column 80.
  const std::regex item("Processing User:(?:\r\n)? ([0-9]+) ");
  long long expected = 10;
  std::size_t lastEnd = 0;
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), item);
       it != std::sregex_iterator(); ++it) {
    ASSERT_EQ(std::stoll((*it)[1].str()), expected);
    expected += 10;
    lastEnd = static_cast<std::size_t>(it->position() + it->length());
  }
  EXPECT_GT(expected, 10);
  EXPECT_EQ(lastEnd, run.output.size() - tail.size()) << run.output.substr(lastEnd);
  // The walk was stopped well before its end.
  EXPECT_LT(expected, kWalkSize / 1567);

  EXPECT_EQ(readFile(board / "AGES.ANS"), oldChart);
  struct stat info {};
  ASSERT_EQ(::stat((board / "users.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, kWalkSize);
}

}  // namespace
}  // namespace ages::test
