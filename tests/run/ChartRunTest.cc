// Whole runs seen from the chart file: the complete chart, what failed and
// interrupted runs leave of an existing chart, the chart paths that name the
// user base, devices, a full disk and refused files. They run in this process
// on the memory system; runs of the real binary show that it writes the same
// bytes and that the host's own answers (a file-size limit, devices, modes)
// end the same way.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "chart/ChartFile.h"
#include "chart/ExpectedChart.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "harness/FaultySystem.h"
#include "harness/Raised.h"
#include "run/RunSequence.h"

namespace ages::test {
namespace {

struct Users {
  std::vector<std::string> years;
  AgeCounts counts{};
};

// The memory system's today is in 2025.
constexpr int MemoryYear = 25;

Users usersOfAges(std::initializer_list<std::pair<int, std::uint32_t>> ageCounts,
                  int twoDigitYear = MemoryYear) {
  Users users;
  for (const auto& [age, count] : ageCounts) {
    for (std::uint32_t i = 0; i < count; ++i) {
      users.years.push_back(yearTextForAge(age, twoDigitYear));
    }
    users.counts.at(static_cast<std::size_t>(age)) += count;
  }
  return users;
}

// 57 users at age 25 and 12 at age 30: a chart of 1828 bytes.
const Users& sampleUsers() {
  static const Users Sample = usersOfAges({{25, 57}, {30, 12}});
  return Sample;
}

ConfigLines chartAt(const std::string& chartPath) {
  ConfigLines lines;
  lines.chartPath = chartPath;
  return lines;
}

// A memory board with the default ages.cfg (board name Night Owl, chart
// AGES.ANS, colour digits 1 to 7, 2, 3, 6, 7) and the given users.
MemoryBoard boardOf(const Users& users, const std::string& chartPath = "AGES.ANS") {
  return MemoryBoard(chartAt(chartPath), userBase(users.years));
}

// The same board in a temporary directory, for the real binary.
struct ChartBoard {
  explicit ChartBoard(const Users& users, const std::string& chartPath = "AGES.ANS") {
    writeFile(board / "ages.cfg", chartAt(chartPath).text());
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
  EXPECT_TRUE(endsWithReport(run.output, message, line)) << tailOf(run.output);
}

const std::vector<std::string> BoardNames{"ages.cfg", "users.dat"};

TEST(ChartRunTest, CompleteRunWritesTheChartOfItsUserBase) {
  const Users cases[] = {
      sampleUsers(), usersOfAges({{1, 3}, {2, 40}, {44, 1}, {80, 39}, {0, 5}, {90, 2}}),
      usersOfAges({{5, 2500}, {6, 1}, {79, 120}}),  // scale 126: first blocks on row 21
      usersOfAges({{0, 1}, {95, 3}}),               // no user at the drawn ages
  };
  for (const Users& users : cases) {
    SCOPED_TRACE(users.years.size());
    MemoryBoard board = boardOf(users);
    const RunResult run = board.run();
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.find(" in line "), std::string::npos);
    EXPECT_EQ(board.chart(), expectedChart(ChartSettings{}, users.counts));
    EXPECT_EQ(board.system.openDescriptors(), 0U);
  }
  EXPECT_EQ(expectedChart(ChartSettings{}, sampleUsers().counts).size(), 1828u);
}

// The binary, on the host's files and clock, writes the same chart and the
// same standard output as the run in this process on the same date.
TEST(ChartRunTest, BinaryWritesWhatTheRunInTheProcessWrites) {
  const int year = currentTwoDigitYear();
  const Users users = usersOfAges({{25, 57}, {30, 12}, {80, 3}}, year);
  ChartBoard real(users);
  writeFile(real.board / "AGES.ANS", std::string(3000, 'o'));
  MemoryBoard memory = boardOf(users);
  memory.system.writeFile("AGES.ANS", std::string(3000, 'o'));
  memory.system.setToday(hostSystem().today());

  const RunResult binary = runAgesBinary(real.board.path());
  const RunResult inProcess = memory.run();
  EXPECT_EQ(binary.exitStatus, 0);
  EXPECT_EQ(binary.signal, 0);
  EXPECT_EQ(binary.errors, "");
  EXPECT_EQ(binary.output, inProcess.output);
  EXPECT_EQ(binary.exitStatus, inProcess.exitStatus);
  EXPECT_EQ(real.chart(), memory.chart());
  EXPECT_EQ(real.chart(), expectedChart(ChartSettings{}, users.counts));
}

// Names of ages.cfg that differ from the host's files in letter case: the
// binary lists the folders of the host's own file system (DATA, then
// USERS.DAT, for DATA\users.dat; AGES.ANS for ages.ans) and writes the
// chart and standard output of the run in this process. The listing holds
// large position cookies on a hashed folder (ext4), which a build with
// 32-bit file offsets cannot take on a 32-bit machine.
TEST(ChartRunTest, BinaryFindsFilesNamedInAnotherLetterCase) {
  const int year = currentTwoDigitYear();
  const Users users = usersOfAges({{25, 57}, {30, 12}, {80, 3}}, year);
  ConfigLines lines;
  lines.dataDir = "data";
  lines.chartPath = "ages.ans";
  TempDir real;
  writeFile(real / "ages.cfg", lines.text());
  ASSERT_EQ(::mkdir((real / "DATA").c_str(), 0755), 0);
  writeFile(real / "DATA/USERS.DAT", userBase(users.years));
  writeFile(real / "AGES.ANS", std::string(3000, 'o'));
  MemoryBoard memory(lines);
  memory.system.makeFolder("DATA");
  memory.system.writeFile("DATA/USERS.DAT", userBase(users.years));
  memory.system.writeFile("AGES.ANS", std::string(3000, 'o'));
  memory.system.setToday(hostSystem().today());

  const RunResult binary = runAgesBinary(real.path());
  const RunResult inProcess = memory.run();
  EXPECT_EQ(binary.exitStatus, 0) << tailOf(binary.output);
  EXPECT_EQ(binary.signal, 0);
  EXPECT_EQ(binary.output, inProcess.output);
  EXPECT_EQ(binary.exitStatus, inProcess.exitStatus);
  EXPECT_EQ(readFile(real / "AGES.ANS"), memory.chart());
  EXPECT_EQ(memory.chart(), expectedChart(ChartSettings{}, users.counts));
  EXPECT_EQ(listDirectory(real.path()), (std::vector<std::string>{"AGES.ANS", "DATA", "ages.cfg"}));
  EXPECT_EQ(listDirectory(real / "DATA"), std::vector<std::string>{"USERS.DAT"});
}

TEST(ChartRunTest, CompleteRunReplacesALongerChart) {
  MemoryBoard board = boardOf(sampleUsers());
  board.system.writeFile("AGES.ANS", std::string(100000, 'o'));
  const RunResult run = board.run();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(board.chart(), expectedChart(ChartSettings{}, sampleUsers().counts));
}

TEST(ChartRunTest, FailureDuringTheScanKeepsAnExistingChartOrLeavesANewOneEmpty) {
  const std::string oldChart = "\x1b[2Jthe chart of yesterday\r\n" + std::string(3000, 'x');
  const struct {
    const char* name;
    std::ptrdiff_t badRecordAt;  // where the record with a bad year stands
    bool chartBefore;
  } cases[] = {
      {"existing chart, failure in the middle", 30, true},
      {"no chart, failure at the last record", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Users users = sampleUsers();
    const auto at = c.badRecordAt < 0 ? users.years.end() : users.years.begin() + c.badRecordAt;
    users.years.insert(at, "%1");
    MemoryBoard board = boardOf(users);
    if (c.chartBefore) {
      board.system.writeFile("AGES.ANS", oldChart);
    }
    const RunResult run = board.run();
    expectReport(run, "Type mismatch", "50", 13);
    ASSERT_TRUE(board.system.exists("AGES.ANS"));
    EXPECT_EQ(board.chart(), c.chartBefore ? oldChart : "");
  }
}

TEST(ChartRunTest, BreakDuringTheWalkKeepsAnExistingChart) {
  MemoryBoard board = boardOf(Users{});
  // About 1.9 million records of zero bytes, each a valid user: only the
  // break ends this walk early.
  board.system.writeSparseFile("users.dat", 3'000'000'000);
  const std::string oldChart = "\x1b[2Jthe chart of yesterday\r\n";
  board.system.writeFile("AGES.ANS", oldChart);
  board.system.requestBreakWhenOutputHolds("Processing User: 10 ", SIGINT);
  const RunResult run = board.run();
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(board.chart(), oldChart);
}

struct RefusedChart {
  const char* name;
  std::string chartPath;
  bool link;      // chartPath is made a symbolic link to users.dat
  bool hardLink;  // chartPath is made a hard link to users.dat
  bool readOnly;  // users.dat may not be written by the run
};

const RefusedChart RefusedCharts[] = {
    {"same spelling", ".\\users.dat", false, false, false},
    {"other letter case", "USERS.DAT", false, false, false},
    {"other spelling", "C:.\\Users.Dat", false, false, false},
    {"symbolic link", "bulletin.ans", true, false, false},
    {"hard link", "hard.ans", false, true, false},
    {"symbolic link to a read-only user base", "bulletin.ans", true, false, true},
    {"hard link to a read-only user base", "hard.ans", false, true, true},
};

TEST(ChartRunTest, ChartPathNamingTheUserBaseIsRefused) {
  for (const RefusedChart& c : RefusedCharts) {
    SCOPED_TRACE(c.name);
    MemoryBoard board = boardOf(sampleUsers(), c.chartPath);
    if (c.link) {
      board.system.makeSymbolicLink(c.chartPath, "users.dat");
    }
    if (c.hardLink) {
      board.system.makeHardLink(c.chartPath, "users.dat");
    }
    if (c.readOnly) {
      board.system.setPermissions("users.dat", {.read = true, .write = false, .search = true});
    }
    const std::vector<std::string> namesBefore = board.system.namesIn(".");
    const RunResult run = board.run();
    expectReport(run, "File already open", "10", 55);
    EXPECT_EQ(board.chart("users.dat"), userBase(sampleUsers().years));
    EXPECT_EQ(board.system.namesIn("."), namesBefore);
  }
}

// The file the open opened is checked again: when the chart's identity by
// path cannot be had (its status call fails, or the name is made a hard
// link to the user base between that call and the open), the link is still
// refused and the user base stays as it was.
TEST(ChartRunTest, AHardLinkToTheUserBaseIsRefusedOnTheFileTheOpenOpened) {
  const struct {
    const char* name;
    bool linkedBefore;
    CallKind call;  // the call the rule acts on
    FaultAction action;
  } cases[] = {
      {"the status call fails", true, CallKind::Identity, FaultAction::Fail},
      {"linked after the status call", false, CallKind::Open, FaultAction::Change},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBoard board = boardOf(sampleUsers(), "hard.ans");
    if (c.linkedBefore) {
      board.system.makeHardLink("hard.ans", "users.dat");
    }
    FaultRule rule{c.call, 1, "hard.ans", c.action, platform::IoFault::DeviceFailure};
    rule.change = [&board] { board.system.makeHardLink("hard.ans", "users.dat"); };
    FaultySystem system(board.system, {rule});
    const RunEnd end = ages::runAges(system);
    EXPECT_EQ(system.rulesFired(), std::vector<bool>{true});
    EXPECT_EQ(end.status, 55);
    EXPECT_EQ(end.signal, 0);
    EXPECT_TRUE(endsWithReport(system.standardOutput(), "File already open", "10"))
        << tailOf(system.standardOutput());
    EXPECT_EQ(board.chart("users.dat"), userBase(sampleUsers().years));
    EXPECT_TRUE(system.openFiles().empty());
  }
}

// The host's modes: the link to a user base that the run may not write is
// refused before any open.
TEST(ChartRunTest, BinaryRefusesALinkToAReadOnlyUserBase) {
  if (const std::string why = whyAgesCannotRunAs(unprivilegedUid()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  for (const RefusedChart& c : RefusedCharts) {
    if (!c.readOnly) {
      continue;
    }
    SCOPED_TRACE(c.name);
    ChartBoard board(sampleUsers(), c.chartPath);
    const std::string target = board.board / "users.dat";
    const std::string link = board.board / c.chartPath;
    ASSERT_EQ(c.link ? ::symlink("users.dat", link.c_str()) : ::link(target.c_str(), link.c_str()),
              0);
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    RunOptions options;
    options.runAsUid = unprivilegedUid();
    const std::vector<std::string> namesBefore = listDirectory(board.board.path());
    const RunResult run = runAgesBinary(board.board.path(), options);
    expectReport(run, "File already open", "10", 55);
    EXPECT_EQ(readFile(target), userBase(sampleUsers().years));
    EXPECT_EQ(listDirectory(board.board.path()), namesBefore);
  }
}

TEST(ChartRunTest, ChartPathNamingTheConfigurationReplacesIt) {
  MemoryBoard board = boardOf(sampleUsers(), "AGES.CFG");
  const RunResult run = board.run();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(board.chart("ages.cfg"), expectedChart(ChartSettings{}, sampleUsers().counts));
  EXPECT_EQ(board.system.namesIn("."), BoardNames);
}

struct FullDisk {
  std::uint64_t limit;
  const char* line;
};

const FullDisk FullDisks[] = {
    {1024, "220"},  // the third write-out, during the blocks, stores nothing
    {1000, "220"},  // the second write-out stores only its first 488 bytes
    {1536, "400"},  // the close's write-out stores nothing
};

// A chart the run creates keeps the write-outs stored before the disk was
// full. An old chart in place is not cut for a new one that cannot fit: the
// run ends as a full disk does, at the first write-out, and the old chart
// stays whole.
TEST(ChartRunTest, DiskFullKeepsTheStoredWriteOutsOrTheWholeOldChart) {
  const std::string expected = expectedChart(ChartSettings{}, sampleUsers().counts);
  const std::string old(4000, 'o');
  for (const FullDisk& c : FullDisks) {
    for (const bool oldChart : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.limit << (oldChart ? ", old chart" : ", new chart"));
      MemoryBoard board = boardOf(sampleUsers());
      if (oldChart) {
        board.system.writeFile("AGES.ANS", old);
      }
      board.system.setFileSizeLimit(c.limit);
      const RunResult run = board.run();
      expectReport(run, "Disk full", oldChart ? "220" : c.line, 61);
      EXPECT_EQ(board.chart(),
                oldChart ? old : expected.substr(0, static_cast<std::size_t>(c.limit)));
    }
  }
}

// A break during the chart, then a full disk at the close's write-out: the
// close's failure is reported after "*Break*", and the process still ends
// by the break's signal.
TEST(ChartRunTest, ABreakDuringTheChartEndsByItsSignalWhenTheCloseFindsTheDiskFull) {
  const std::string expected = expectedChart(ChartSettings{}, sampleUsers().counts);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    MemoryBoard board = boardOf(sampleUsers());
    // The first write-out fills the file: the close's stores nothing.
    board.system.setFileSizeLimit(ChartFile::BufferSize);
    FaultRule rule{CallKind::Write, 1, "AGES.ANS", FaultAction::Break};
    rule.breakSignal = signal;
    FaultySystem system(board.system, {rule});
    const RunEnd end = ages::runAges(system);
    EXPECT_EQ(end.signal, signal);
    const std::string& output = system.standardOutput();
    EXPECT_NE(output.find("*Break*\r\nDisk full"), std::string::npos) << tailOf(output);
    EXPECT_TRUE(endsWithReport(output, "Disk full", "400")) << tailOf(output);
    EXPECT_EQ(board.chart(), expected.substr(0, ChartFile::BufferSize));
    EXPECT_TRUE(system.openFiles().empty());
  }
}

// The host's file-size limit: the write beyond it fails (the process is not
// ended by the limit's signal) and what was stored stays; an old chart that
// the new one cannot replace within the limit stays whole.
TEST(ChartRunTest, BinaryUnderAFileSizeLimitKeepsTheStoredWriteOutsOrTheWholeOldChart) {
  const FullDisk& c = FullDisks[1];
  const Users users = usersOfAges({{25, 57}, {30, 12}}, currentTwoDigitYear());
  const std::string old(4000, 'o');
  for (const bool oldChart : {false, true}) {
    SCOPED_TRACE(oldChart ? "old chart" : "new chart");
    ChartBoard board(users);
    if (oldChart) {
      writeFile(board.board / "AGES.ANS", old);
    }
    RunOptions options;
    options.fileSizeLimit = static_cast<long long>(c.limit);
    const RunResult run = runAgesBinary(board.board.path(), options);
    expectReport(run, "Disk full", oldChart ? "220" : c.line, 61);
    EXPECT_EQ(board.chart(), oldChart ? old
                                      : expectedChart(ChartSettings{}, users.counts)
                                            .substr(0, static_cast<std::size_t>(c.limit)));
  }
}

TEST(ChartRunTest, DevicesTakeTheChartOrFailAsADevice) {
  const struct {
    const char* chartPath;
    int exitStatus;
  } cases[] = {{"NUL", 0}, {"nul:", 0}, {"C:\\DEV\\NULL", 0}, {"/dev/full", 57}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chartPath);
    MemoryBoard board = boardOf(sampleUsers(), c.chartPath);
    const RunResult run = board.run();
    if (c.exitStatus == 0) {
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(run.output.find(" in line "), std::string::npos);
    } else {
      expectReport(run, "Device I/O error", "200", c.exitStatus);
    }
    EXPECT_EQ(board.system.namesIn("."), BoardNames);
  }
}

// The host's devices answer as devices.
TEST(ChartRunTest, BinaryWritesToTheHostsDevices) {
  ChartBoard null(sampleUsers(), "C:\\DEV\\NULL");
  const RunResult toNull = runAgesBinary(null.board.path());
  EXPECT_EQ(toNull.exitStatus, 0);
  EXPECT_EQ(toNull.output.find(" in line "), std::string::npos);
  EXPECT_EQ(listDirectory(null.board.path()), BoardNames);
  ChartBoard full(sampleUsers(), "/dev/full");
  expectReport(runAgesBinary(full.board.path()), "Device I/O error", "200", 57);
}

// A FIFO with a reader takes the chart as a device does, one write per item
// and never cut: `cat` reading it receives the bytes a chart file holds. A
// FIFO without a reader is no device that is there.
TEST(ChartRunTest, BinaryStreamsTheChartIntoAFifoThatHasAReader) {
  const Users users = usersOfAges({{25, 57}, {30, 12}, {80, 3}}, currentTwoDigitYear());
  ChartBoard file(users);
  ASSERT_EQ(runAgesBinary(file.board.path()).exitStatus, 0);

  ChartBoard piped(users);
  const std::string fifo = piped.board / "AGES.ANS";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // `cat` reads the FIFO from its standard input, opened before it starts;
  // a writer is held open until the run has ended, so that `cat` does not
  // see the FIFO's end before the run has written.
  const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(readEnd, 0);
  const int held = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) & ~O_NONBLOCK), 0);
  ChildStart reader;
  reader.command = {"cat"};
  reader.inputFd = readEnd;
  reader.outputFd = createOutputFile(piped.board / "cat.out");
  const pid_t cat = startChild(piped.board.path(), reader);
  ::close(reader.outputFd);
  ::close(readEnd);
  const RunResult run = runAgesBinary(piped.board.path());
  ::close(held);
  const Ending catEnded = waitWithTimeout(cat, 60);
  EXPECT_EQ(run.exitStatus, 0) << tailOf(run.output);
  EXPECT_EQ(run.errors, "");
  ASSERT_TRUE(catEnded.ended);
  EXPECT_EQ(catEnded.exitStatus(), 0);
  EXPECT_EQ(readFile(piped.board / "cat.out"), file.chart());

  ChartBoard unread(users);
  ASSERT_EQ(::mkfifo((unread.board / "AGES.ANS").c_str(), 0644), 0);
  expectReport(runAgesBinary(unread.board.path()), "Device unavailable", "10", 68);
}

TEST(ChartRunTest, ChartInAMissingDirectoryIsPathNotFound) {
  MemoryBoard board = boardOf(sampleUsers(), "missing\\AGES.ANS");
  const RunResult run = board.run();
  expectReport(run, "Path not found", "10", 76);
  EXPECT_EQ(board.chart("users.dat"), userBase(sampleUsers().years));
  EXPECT_EQ(board.system.namesIn("."), BoardNames);
}

TEST(ChartRunTest, ReadOnlyChartIsAPathFileAccessError) {
  const std::string oldChart = "the chart of yesterday";
  MemoryBoard board = boardOf(sampleUsers());
  board.system.writeFile("AGES.ANS", oldChart);
  board.system.setPermissions("AGES.ANS", {.read = true, .write = false, .search = true});
  expectReport(board.run(), "Path/File access error", "10", 75);
  EXPECT_EQ(board.chart(), oldChart);
}

TEST(ChartRunTest, BinaryRefusesAChartTheHostsModesKeepFromIt) {
  if (const std::string why = whyAgesCannotRunAs(unprivilegedUid()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ChartBoard board(sampleUsers());
  const std::string oldChart = "the chart of yesterday";
  writeFile(board.board / "AGES.ANS", oldChart);
  ASSERT_EQ(::chmod((board.board / "AGES.ANS").c_str(), 0444), 0);
  RunOptions options;
  options.runAsUid = unprivilegedUid();
  const RunResult run = runAgesBinary(board.board.path(), options);
  expectReport(run, "Path/File access error", "10", 75);
  EXPECT_EQ(board.chart(), oldChart);
}

}  // namespace
}  // namespace ages::test
