// Whole runs of the ages binary seen from the chart file: the complete
// chart, what failed and interrupted runs leave of an existing chart, the
// chart paths that name the user base, devices, a full disk and refused
// files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "chart/ExpectedChart.h"
#include "harness/Board.h"

namespace ages::test {
namespace {

struct Users {
  std::vector<std::string> years;
  AgeCounts counts{};
};

Users usersOfAges(std::initializer_list<std::pair<int, std::uint32_t>> ageCounts) {
  Users users;
  for (const auto& [age, count] : ageCounts) {
    for (std::uint32_t i = 0; i < count; ++i) {
      users.years.push_back(yearTextForAge(age));
    }
    users.counts.at(static_cast<std::size_t>(age)) += count;
  }
  return users;
}

// The worked example's users: 57 at age 25, 12 at age 30; 1828 bytes.
const Users& workedUsers() {
  static const Users users = usersOfAges({{25, 57}, {30, 12}});
  return users;
}

// A board with the default ages.cfg (board name Night Owl, chart AGES.ANS,
// colour digits 1 to 7, 2, 3, 6, 7) and the given users.
struct ChartBoard {
  explicit ChartBoard(const Users& users, const std::string& chartPath = "AGES.ANS") {
    ConfigLines lines;
    lines.chartPath = chartPath;
    writeFile(board / "ages.cfg", lines.text());
    writeFile(board / "users.dat", userBase(users.years));
  }
  std::string chart() const { return readFile(board / "AGES.ANS"); }
  TempDir board;
};

void expectReport(const RunResult& run, const std::string& message, const std::string& line,
                  int exitStatus) {
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, exitStatus);
  EXPECT_TRUE(std::regex_search(run.output, std::regex(reportPattern(message, line) + "$")))
      << run.output.substr(run.output.size() > 300 ? run.output.size() - 300 : 0);
}

TEST(ChartRunTest, CompleteRunWritesTheChartOfItsUserBase) {
  const Users cases[] = {
      workedUsers(), usersOfAges({{1, 3}, {2, 40}, {44, 1}, {80, 39}, {0, 5}, {90, 2}}),
      usersOfAges({{5, 2500}, {6, 1}, {79, 120}}),  // scale 126: first blocks on row 21
      usersOfAges({{0, 1}, {95, 3}}),               // no user at the drawn ages
  };
  for (const Users& users : cases) {
    SCOPED_TRACE(users.years.size());
    ChartBoard board(users);
    const RunResult run = runAges(board.board.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.find(" in line "), std::string::npos);
    EXPECT_EQ(board.chart(), expectedChart(ChartSettings{}, users.counts));
  }
  EXPECT_EQ(expectedChart(ChartSettings{}, workedUsers().counts).size(), 1828u);
}

TEST(ChartRunTest, CompleteRunReplacesALongerChart) {
  ChartBoard board(workedUsers());
  writeFile(board.board / "AGES.ANS", std::string(100000, 'o'));
  const RunResult run = runAges(board.board.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(board.chart(), expectedChart(ChartSettings{}, workedUsers().counts));
}

TEST(ChartRunTest, FailureDuringTheScanKeepsAnExistingChart) {
  Users users = workedUsers();
  users.years.insert(users.years.begin() + 30, "%1");
  ChartBoard board(users);
  const std::string oldChart = "\x1b[2Jthe chart of yesterday\r\n" + std::string(3000, 'x');
  writeFile(board.board / "AGES.ANS", oldChart);
  const RunResult run = runAges(board.board.path());
  expectReport(run, "Type mismatch", "50", 13);
  EXPECT_EQ(board.chart(), oldChart);
}

TEST(ChartRunTest, FailureDuringTheScanLeavesANewChartEmpty) {
  Users users = workedUsers();
  users.years.push_back("%1");
  ChartBoard board(users);
  const RunResult run = runAges(board.board.path());
  expectReport(run, "Type mismatch", "50", 13);
  ASSERT_TRUE(fileExists(board.board / "AGES.ANS"));
  EXPECT_EQ(board.chart(), "");
}

TEST(ChartRunTest, BreakDuringTheWalkKeepsAnExistingChart) {
  ChartBoard board(Users{});
  // About 1.9 million records of zero bytes, each a valid user: only the
  // break ends this walk early. The file takes no disk space.
  writeSparseFile(board.board / "users.dat", 3'000'000'000);
  const std::string oldChart = "\x1b[2Jthe chart of yesterday\r\n";
  writeFile(board.board / "AGES.ANS", oldChart);

  RunningAges child = startAges(board.board.path());
  std::string output;
  ASSERT_TRUE(readUntil(child, output, "Processing User: 10 "));
  ASSERT_EQ(::kill(child.pid, SIGINT), 0);
  const RunResult run = finishAges(child, output);
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(board.chart(), oldChart);
}

TEST(ChartRunTest, ChartPathNamingTheUserBaseIsRefused) {
  const struct {
    const char* name;
    std::string chartPath;
    bool link;      // chartPath is made a symbolic link to users.dat
    bool hardLink;  // chartPath is made a hard link to users.dat
    bool readOnly;  // users.dat is read-only and the run is not root's
  } cases[] = {
      {"as written", ".\\users.dat", false, false, false},
      {"other letter case", "USERS.DAT", false, false, false},
      {"other spelling", "C:.\\Users.Dat", false, false, false},
      {"symbolic link", "bulletin.ans", true, false, false},
      {"hard link", "hard.ans", false, true, false},
      {"symbolic link to a read-only user base", "bulletin.ans", true, false, true},
      {"hard link to a read-only user base", "hard.ans", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChartBoard board(workedUsers(), c.chartPath);
    if (c.link) {
      ASSERT_EQ(::symlink("users.dat", (board.board / c.chartPath).c_str()), 0);
    }
    if (c.hardLink) {
      ASSERT_EQ(::link((board.board / "users.dat").c_str(), (board.board / c.chartPath).c_str()),
                0);
    }
    RunOptions options;
    if (c.readOnly) {
      if (::geteuid() != 0) {
        continue;  // only root can run the child as another user
      }
      ASSERT_EQ(::chmod((board.board / "users.dat").c_str(), 0444), 0);
      options.runAsUid = unprivilegedUid();
    }
    const std::vector<std::string> namesBefore = listDirectory(board.board.path());
    const RunResult run = runAges(board.board.path(), options);
    expectReport(run, "File already open", "10", 55);
    EXPECT_EQ(readFile(board.board / "users.dat"), userBase(workedUsers().years));
    EXPECT_EQ(listDirectory(board.board.path()), namesBefore);
  }
}

TEST(ChartRunTest, ChartPathNamingTheConfigurationReplacesIt) {
  ChartBoard board(workedUsers(), "AGES.CFG");
  const RunResult run = runAges(board.board.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(readFile(board.board / "ages.cfg"),
            expectedChart(ChartSettings{}, workedUsers().counts));
  EXPECT_EQ(listDirectory(board.board.path()), (std::vector<std::string>{"ages.cfg", "users.dat"}));
}

TEST(ChartRunTest, DiskFullKeepsTheStoredWriteOuts) {
  const std::string expected = expectedChart(ChartSettings{}, workedUsers().counts);
  const struct {
    long long limit;
    const char* line;
  } cases[] = {
      {1024, "220"},  // the third write-out, during the blocks, stores nothing
      {1000, "220"},  // the second write-out stores only its first 488 bytes
      {1536, "400"},  // the close's write-out stores nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    ChartBoard board(workedUsers());
    writeFile(board.board / "AGES.ANS", std::string(4000, 'o'));
    RunOptions options;
    options.fileSizeLimit = c.limit;
    const RunResult run = runAges(board.board.path(), options);
    expectReport(run, "Disk full", c.line, 61);
    EXPECT_EQ(board.chart(), expected.substr(0, static_cast<std::size_t>(c.limit)));
  }
}

TEST(ChartRunTest, FullDeviceIsADeviceIoError) {
  ChartBoard board(workedUsers(), "/dev/full");
  const RunResult run = runAges(board.board.path());
  expectReport(run, "Device I/O error", "200", 57);
}

TEST(ChartRunTest, NullDeviceTakesTheChart) {
  for (const char* device : {"NUL", "nul:", "C:\\DEV\\NULL"}) {
    SCOPED_TRACE(device);
    ChartBoard board(workedUsers(), device);
    const RunResult run = runAges(board.board.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.find(" in line "), std::string::npos);
    EXPECT_EQ(listDirectory(board.board.path()),
              (std::vector<std::string>{"ages.cfg", "users.dat"}));
  }
}

TEST(ChartRunTest, ChartInAMissingDirectoryIsPathNotFound) {
  ChartBoard board(workedUsers(), "missing\\AGES.ANS");
  const RunResult run = runAges(board.board.path());
  expectReport(run, "Path not found", "10", 76);
  EXPECT_EQ(readFile(board.board / "users.dat"), userBase(workedUsers().years));
  EXPECT_EQ(listDirectory(board.board.path()), (std::vector<std::string>{"ages.cfg", "users.dat"}));
}

TEST(ChartRunTest, ReadOnlyChartIsAPathFileAccessError) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can run the child as another user";
  }
  ChartBoard board(workedUsers());
  const std::string oldChart = "the chart of yesterday";
  writeFile(board.board / "AGES.ANS", oldChart);
  ASSERT_EQ(::chmod((board.board / "AGES.ANS").c_str(), 0444), 0);
  RunOptions options;
  options.runAsUid = unprivilegedUid();
  const RunResult run = runAges(board.board.path(), options);
  expectReport(run, "Path/File access error", "10", 75);
  EXPECT_EQ(board.chart(), oldChart);
}

}  // namespace
}  // namespace ages::test
