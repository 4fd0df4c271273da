// The chart writer on what a POSIX system has besides plain files: its
// devices, terminals, FIFOs, links and record locks, and the limits a child
// process is given on its file sizes and descriptors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chart/ChartLayout.h"
#include "chart/ChartWriter.h"
#include "chart/ChartWriterFixture.h"
#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "harness/FileLocks.h"
#include "harness/Raised.h"
#include "support/RunContext.h"
#include "support/RunError.h"
#include "users/UserFile.h"

namespace ages {
namespace {

using test::AgeCounts;
using test::ChartSettings;
using test::ChartWriterTest;
using test::context;
using test::expectedChart;
using test::fileExists;
using test::histogramOf;
using test::NoBlocks;
using test::openUserBaseOf;
using test::plainSettings;
using test::readFile;
using test::TwoColumns;
using test::writeChartWith;
using test::writeFile;
using Outcome = ChartWriter::RunOutcome;

TEST_F(ChartWriterTest, OpeningFailures) {
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  const struct {
    std::string path;
    int number;
  } cases[] = {
      {"", 52},
      {dir / "A*.ANS", 64},
      {dir / "A?.ANS", 64},
      {"D:\\AGES.ANS", 68},
      {"d:AGES.ANS", 68},
      {dir / "missing/AGES.ANS", 76},
      {dir / "users.dat/AGES.ANS", 76},
      {dir / "sub", 75},
      {dir / "users.dat", 55},
      {dir / "USERS.DAT", 55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ChartWriter writer;
    const std::optional<RunError> error = test::raisedIn(
        context(), [&] { writer.open(test::hostSystem(), c.path, openUserBaseOf(userBase)); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number(), c.number);
    EXPECT_FALSE(writer.isOpen());
  }
  EXPECT_FALSE(fileExists(dir / "missing"));
  EXPECT_EQ(test::listDirectory(dir.path()), (std::vector<std::string>{"sub", "users.dat"}));
  EXPECT_EQ(readFile(dir / "users.dat"), test::userBase({"70"}));
}

TEST_F(ChartWriterTest, LinksToTheUserBaseAreTheSameFile) {
  ASSERT_EQ(::symlink((dir / "users.dat").c_str(), (dir / "soft.ans").c_str()), 0);
  ASSERT_EQ(::link((dir / "users.dat").c_str(), (dir / "hard.ans").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "again").c_str()), 0);
  for (const std::string& path : {dir / "soft.ans", dir / "hard.ans", dir / "again/users.dat",
                                  dir / "again/Users.Dat", dir / "./users.dat"}) {
    SCOPED_TRACE(path);
    ChartWriter writer;
    const std::optional<RunError> error = test::raisedIn(context(), [&] {
      writer.open(test::hostSystem(), path, openUserBaseOf(userBase));
      writer.close(Outcome::Complete);
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number(), 55);
    EXPECT_FALSE(writer.isOpen());
  }
  EXPECT_EQ(readFile(dir / "users.dat"), test::userBase({"70"}));
}

TEST_F(ChartWriterTest, FullDeviceIsADeviceIoError) {
  ChartWriter writer;
  writer.open(test::hostSystem(), "/dev/full", openUserBaseOf(userBase));
  const std::optional<RunError> error = test::raisedIn(context(), [&] {
    writeChartWith(writer, ChartLayout::build(histogramOf(TwoColumns)), ChartSettings{});
  });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->number(), 57);
  writer.close(Outcome::Failed);
  EXPECT_FALSE(writer.isOpen());
}

// Makes a directory the current one and returns to the previous one when it
// goes, also when a test stops early.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CurrentDirectory() { std::filesystem::current_path(previous_); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

TEST_F(ChartWriterTest, NullDeviceTakesTheChart) {
  // The device names are not file names: no file of that name appears in the
  // current directory.
  const CurrentDirectory inBoard(dir.path());
  const std::vector<std::string> before = test::listDirectory(dir.path());
  for (const char* path : {"NUL", "nul:", "/dev/null"}) {
    SCOPED_TRACE(path);
    ChartWriter writer;
    writer.open(test::hostSystem(), path, openUserBaseOf(userBase));
    writeChartWith(writer, ChartLayout::build(histogramOf(TwoColumns)), ChartSettings{});
    writer.close(Outcome::Complete);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(test::listDirectory(dir.path()), before);
  }
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// What arrives on a descriptor until it holds `count` bytes or the deadline
// passes, so a write that never comes fails the test instead of hanging it.
std::string readUpTo(int fd, std::size_t count, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string received;
  char buffer[4096];
  while (received.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      break;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled <= 0) {
      break;
    }
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

// A terminal is a character device: every write reaches it as it is formed,
// long before the close, and nothing is ever cut.
TEST_F(ChartWriterTest, DeviceReceivesEachWriteAtOnce) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slavePath = ::ptsname(master);
  const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);

  ChartWriter writer;
  writer.open(test::hostSystem(), slavePath, openUserBaseOf(userBase));
  writeChartWith(writer, ChartLayout::build(histogramOf(NoBlocks)), plainSettings());
  const std::string expected = expectedChart(plainSettings(), NoBlocks);
  EXPECT_EQ(readUpTo(master, expected.size(), std::chrono::seconds(10)), expected);
  writer.close(Outcome::Complete);
  ::close(slave);
  ::close(master);
}

TEST_F(ChartWriterTest, ConsoleWithoutATerminalIsUnavailable) {
  // In a new session the process has no controlling terminal.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    ChartWriter writer;
    const std::optional<RunError> error = test::raisedIn(
        context(), [&] { writer.open(test::hostSystem(), "CON", openUserBaseOf(userBase)); });
    ::_exit(error ? error->number() : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 68);
}

// Writes the chart in a child whose file size is limited; the child exits
// with the error number and reports the numbered line through a pipe.
struct LimitedRun {
  int number = 0;
  int line = 0;
  bool openAfter = true;
};

LimitedRun writeWithSizeLimit(const std::string& chartPath, const UserFile& userBase,
                              long long limit, const AgeCounts& counts,
                              const ChartSettings& settings = {}) {
  int report[2];
  EXPECT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0 || ::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
      ::_exit(200);  // no limited run: no error number can match
    }
    ChartWriter writer;
    writer.open(test::hostSystem(), chartPath, openUserBaseOf(userBase));
    std::optional<RunError> error = test::raisedIn(context(), [&] {
      writeChartWith(writer, ChartLayout::build(histogramOf(counts)), settings);
    });
    const bool openAfterChart = writer.isOpen();
    if (!error) {
      context().enterLine(NumberedLine::Closing);
      error = test::raisedIn(context(), [&] { writer.close(Outcome::Complete); });
    } else {
      writer.close(Outcome::Failed);
    }
    const int line = error ? static_cast<int>(error->line()) : 0;
    const int facts[2] = {line, openAfterChart ? 1 : 0};
    (void)!::write(report[1], facts, sizeof facts);
    ::_exit(error ? error->number() : 0);
  }
  ::close(report[1]);
  int facts[2] = {0, 0};
  EXPECT_EQ(::read(report[0], facts, sizeof facts), static_cast<ssize_t>(sizeof facts));
  ::close(report[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  return {WEXITSTATUS(status), facts[0], facts[1] != 0};
}

// A chart without blocks whose write 14 brings the 1025th byte: its title
// makes the chart exactly 1025 bytes.
ChartSettings settingsOf1025Bytes() {
  ChartSettings settings;
  settings.title = std::string(26 + 1025 - 538, 't');
  return settings;
}

// A chart the opening created keeps exactly the bytes stored before the
// limit. An old chart in place is never cut for a chart beyond the limit:
// the first write-out ends as a full disk does, closes the file at once,
// and the old chart stays whole.
TEST_F(ChartWriterTest, DiskFullKeepsExactlyTheStoredBytesOrTheWholeOldChart) {
  const struct {
    long long limit;
    AgeCounts counts;
    ChartSettings settings;
    int line;              // the numbered line of the failing write-out
    bool failsInTheClose;  // the close's own write-out fails, not one of writeChart
  } cases[] = {
      {0, TwoColumns, {}, 220, false},     // nothing stored
      {512, TwoColumns, {}, 220, false},   // one whole write-out, the second stores nothing
      {1024, TwoColumns, {}, 220, false},  // two whole write-outs
      {1000, TwoColumns, {}, 220, false},  // one whole write-out, the stored part of the second
      {1536, TwoColumns, {}, 400, true},   // three whole write-outs; the close's fails
      {1700, TwoColumns, {}, 400, true},
      {512, NoBlocks, settingsOf1025Bytes(), 400, false},  // the write-out inside write 14
  };
  const std::string old(5000, 'o');
  for (const auto& c : cases) {
    for (const bool oldChart : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << c.limit << " of " << expectedChart(c.settings, c.counts).size()
                   << (oldChart ? ", old chart" : ", new chart"));
      ::unlink(chartPath().c_str());
      if (oldChart) {
        writeFile(chartPath(), old);
      }
      const LimitedRun run =
          writeWithSizeLimit(chartPath(), userBase, c.limit, c.counts, c.settings);
      EXPECT_EQ(run.number, 61);
      if (oldChart) {
        // Every chart here is longer than one buffer: its first write-out
        // comes during the chart.
        EXPECT_EQ(run.line, 220);
        EXPECT_FALSE(run.openAfter);
        EXPECT_EQ(readFile(chartPath()), old);
        continue;
      }
      EXPECT_EQ(run.line, c.line);
      // After a short write the file is closed at once.
      EXPECT_EQ(run.openAfter, c.failsInTheClose);
      EXPECT_EQ(readFile(chartPath()),
                expectedChart(c.settings, c.counts).substr(0, static_cast<std::size_t>(c.limit)));
    }
  }
}

// A chart within the limit replaces the old one: the question whether it
// fits is answered with its exact length.
TEST_F(ChartWriterTest, ChartAtExactlyTheSizeLimitReplacesTheOldOne) {
  const std::size_t length = expectedChart(ChartSettings{}, TwoColumns).size();
  writeFile(chartPath(), std::string(5000, 'o'));
  const LimitedRun run =
      writeWithSizeLimit(chartPath(), userBase, static_cast<long long>(length), TwoColumns);
  EXPECT_EQ(run.number, 0);
  EXPECT_EQ(readFile(chartPath()), expectedChart(ChartSettings{}, TwoColumns));
  const LimitedRun under =
      writeWithSizeLimit(chartPath(), userBase, static_cast<long long>(length) - 1, TwoColumns);
  EXPECT_EQ(under.number, 61);
  EXPECT_EQ(readFile(chartPath()), expectedChart(ChartSettings{}, TwoColumns));
}

TEST_F(ChartWriterTest, ChartWithinTheSizeLimitIsComplete) {
  const LimitedRun run = writeWithSizeLimit(chartPath(), userBase, 1828, TwoColumns);
  EXPECT_EQ(run.number, 0);
  EXPECT_EQ(readFile(chartPath()), expectedChart(ChartSettings{}, TwoColumns));
}

}  // namespace
}  // namespace ages

namespace ages {
namespace {

// A FIFO with a reader is a stream, as a device is: it takes every write as
// it is formed, is never cut, and its reader receives the chart a file would
// hold, whether the run completes or fails after the chart.
TEST_F(ChartWriterTest, FifoWithAReaderTakesTheChartAsADevice) {
  const std::string fifo = dir / "bulletin.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const Outcome outcome : {Outcome::Complete, Outcome::Failed}) {
    SCOPED_TRACE(outcome == Outcome::Complete ? "complete" : "failed");
    ChartWriter writer;
    writer.open(test::hostSystem(), fifo, openUserBaseOf(userBase));
    writeChartWith(writer, ChartLayout::build(histogramOf(TwoColumns)), ChartSettings{});
    writer.close(outcome);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(test::readToEnd(reader), expectedChart(ChartSettings{}, TwoColumns));
  }
  ::close(reader);
}

TEST_F(ChartWriterTest, NoFreeHandleIsTooManyFiles) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Allow no descriptor beyond those already open.
    const int next = ::dup(0);
    ::close(next);
    rlimit files{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
    ::setrlimit(RLIMIT_NOFILE, &files);
    ChartWriter writer;
    const std::optional<RunError> error = test::raisedIn(
        context(), [&] { writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase)); });
    ::_exit(error ? error->number() : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 67);
  EXPECT_FALSE(fileExists(chartPath()));
}

// The open chart holds a write lock over the whole file, which another open
// of it sees, from the opening on, a missing chart's too, until the close.
TEST_F(ChartWriterTest, TheOpenChartIsLockedForWritingUntilItsClose) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "existing chart" : "missing chart");
    ::unlink(chartPath().c_str());
    if (existed) {
      writeFile(chartPath(), "old bulletin");
    }
    ChartWriter writer;
    writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase));
    const test::SeenLock seen = test::lockSeenInProcess(chartPath());
    EXPECT_TRUE(seen.locked);
    EXPECT_TRUE(seen.forWriting);
    EXPECT_EQ(seen.start, 0);
    EXPECT_EQ(seen.length, 0);
    EXPECT_TRUE(seen.ofAnOpen);
    // The user base is read, never locked.
    EXPECT_FALSE(test::lockSeenInProcess(dir / "users.dat").locked);
    writeChartWith(writer, ChartLayout::build(histogramOf(TwoColumns)), ChartSettings{});
    EXPECT_TRUE(test::lockSeenInProcess(chartPath()).locked);
    writer.close(Outcome::Complete);
    EXPECT_FALSE(test::lockSeenInProcess(chartPath()).locked);
    EXPECT_EQ(readFile(chartPath()), expectedChart(ChartSettings{}, TwoColumns));
  }
}

// A lock that another open holds on any part of the chart, for writing or
// for reading, ends the opening with "Permission denied" at once; the file
// and that lock stay as they were, and a run after it opens the file.
TEST_F(ChartWriterTest, ALockAnotherHoldsIsPermissionDeniedAndLeavesTheFileAsItWas) {
  const struct {
    const char* name;
    bool forWriting;
    off_t start;
    off_t length;
  } cases[] = {
      {"a write lock over the whole file", true, 0, 0},
      {"a write lock on a few bytes", true, 3, 4},
      {"a write lock beyond the end", true, 4096, 1},
      {"a read lock", false, 0, 0},
  };
  const std::string old = "old bulletin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(chartPath(), old);
    {
      const test::HeldLock other(chartPath(), c.forWriting, c.start, c.length);
      ASSERT_TRUE(other.held());
      ChartWriter writer;
      const std::optional<RunError> error = test::raisedIn(context(), [&] {
        writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase));
      });
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->number(), 70);
      EXPECT_EQ(RunError::messageText(error->number()), "Permission denied");
      EXPECT_FALSE(writer.isOpen());
      writer.close(Outcome::Failed);
      const test::SeenLock seen = test::lockSeenInProcess(chartPath());
      EXPECT_TRUE(seen.locked);
      EXPECT_EQ(seen.forWriting, c.forWriting);
      EXPECT_EQ(seen.start, c.start);
      EXPECT_EQ(readFile(chartPath()), old);
    }
    writeWhole(TwoColumns);
    EXPECT_EQ(readFile(chartPath()), expectedChart(ChartSettings{}, TwoColumns));
  }
}

// Devices and FIFOs stream what they are given: nothing locks them, so two
// runs may send their charts to the same one.
TEST_F(ChartWriterTest, DevicesAndFifosAreNotLocked) {
  const std::string fifo = dir / "bulletin.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const std::string& path : {std::string("/dev/null"), fifo}) {
    SCOPED_TRACE(path);
    ChartWriter first;
    ChartWriter second;
    first.open(test::hostSystem(), path, openUserBaseOf(userBase));
    EXPECT_FALSE(test::lockSeenInProcess(path).locked);
    const std::optional<RunError> error = test::raisedIn(
        context(), [&] { second.open(test::hostSystem(), path, openUserBaseOf(userBase)); });
    EXPECT_FALSE(error.has_value()) << (error ? error->number() : 0);
    EXPECT_TRUE(second.isOpen());
    first.close(Outcome::Failed);
    second.close(Outcome::Failed);
  }
  ::close(reader);
}

}  // namespace
}  // namespace ages
