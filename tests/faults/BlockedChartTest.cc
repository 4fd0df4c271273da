// A chart that is a FIFO whose reader has stopped reading: the run blocks in
// the chart's write until a break signal comes, and then ends by that
// signal within a second, with the user base untouched and the FIFO holding
// the start of the chart, nothing else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "harness/Board.h"
#include "harness/ChildProcess.h"

namespace ages::test {
namespace {

// The smallest pipe the system keeps: a few hundred blocks fill it.
constexpr int PipeSize = 4096;

// How the FIFO's reader behaves once it has opened its end.
struct StalledReader {
  const char* name;
  std::size_t readsFirst;  // bytes it reads before it stops reading
  int signal;              // the break signal sent once the run is blocked
};
void PrintTo(const StalledReader& r, std::ostream* os) {
  *os << r.name;
}

// A board whose chart (AGES.ANS) has far more blocks than a pipe holds.
void writeBoard(const TempDir& board) {
  writeFile(board / "ages.cfg", ConfigLines{}.text());
  writeFile(board / "users.dat", userBase(std::vector<std::string>(3000, yearTextForAge(25))));
}

// The bytes waiting in the pipe, -1 when it cannot be told.
int bytesWaiting(int readEnd) {
  int waiting = 0;
  return ::ioctl(readEnd, FIONREAD, &waiting) == 0 ? waiting : -1;
}

// Waits until the pipe holds at least `bytes` or the child has ended.
bool waitForBytes(pid_t pid, int readEnd, int bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (bytesWaiting(readEnd) >= bytes) {
      return true;
    }
    if (::waitpid(pid, nullptr, WNOHANG) != 0) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Waits until the child, still running, has put nothing more into the pipe
// for a while: it waits for room there. The bytes waiting then.
int waitUntilHeld(pid_t pid, int readEnd) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int waiting = bytesWaiting(readEnd);
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until && ::waitpid(pid, nullptr, WNOHANG) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int now = bytesWaiting(readEnd);
    if (now != waiting) {
      waiting = now;
      since = std::chrono::steady_clock::now();
    } else if (waiting > 0 &&
               std::chrono::steady_clock::now() - since > std::chrono::milliseconds(300)) {
      return waiting;
    }
  }
  return -1;
}

class BlockedChartBreak : public ::testing::TestWithParam<StalledReader> {};

TEST_P(BlockedChartBreak, ABreakEndsTheRunWithinASecond) {
  const StalledReader& reader = GetParam();
  TempDir board;
  writeBoard(board);
  const std::string userBaseBefore = readFile(board / "users.dat");

  // The chart every run writes there, as a file.
  const pid_t complete = startChild(board.path(), ChildStart{});
  ASSERT_GT(complete, 0);
  const Ending completeEnding = waitWithTimeout(complete, 60);
  ASSERT_TRUE(completeEnding.ended);
  ASSERT_EQ(completeEnding.exitStatus(), 0);
  const std::string chart = readFile(board / "AGES.ANS");
  ASSERT_GT(chart.size(), static_cast<std::size_t>(4 * PipeSize));

  // The chart path is now a FIFO, opened by a reader that stops reading.
  ASSERT_EQ(::unlink((board / "AGES.ANS").c_str()), 0);
  ASSERT_EQ(::mkfifo((board / "AGES.ANS").c_str(), 0600), 0);
  const int readEnd = ::open((board / "AGES.ANS").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(readEnd, 0);
  ASSERT_GE(::fcntl(readEnd, F_SETPIPE_SZ, PipeSize), PipeSize);
  int errors[2];
  ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
  ChildStart start;
  start.errorFd = errors[1];
  const pid_t pid = startChild(board.path(), start);
  ::close(errors[1]);
  ASSERT_GT(pid, 0);

  std::string received;
  if (reader.readsFirst > 0) {
    ASSERT_TRUE(waitForBytes(pid, readEnd, static_cast<int>(reader.readsFirst)));
    received.resize(reader.readsFirst);
    ASSERT_EQ(::read(readEnd, received.data(), received.size()),
              static_cast<ssize_t>(received.size()));
  }
  // The run's next write waits for a reader that never reads again.
  const int held = waitUntilHeld(pid, readEnd);
  ASSERT_GT(held, 0) << "the run ended before its chart filled the FIFO";

  ASSERT_EQ(::kill(pid, reader.signal), 0);
  const Ending ending = waitWithTimeout(pid, 10);
  ASSERT_TRUE(ending.ended) << "still running after " << ending.seconds << " s";
  EXPECT_LT(ending.seconds, 1.0);
  EXPECT_EQ(ending.signal(), reader.signal) << "status " << ending.status;
  // A break writes nothing to standard error.
  EXPECT_EQ(readToEnd(errors[0]), "");
  ::close(errors[0]);

  // The run has closed its end: the FIFO holds the start of the chart and
  // nothing more, and the user base is as it was.
  const int flags = ::fcntl(readEnd, F_GETFL);
  ASSERT_EQ(::fcntl(readEnd, F_SETFL, flags & ~O_NONBLOCK), 0);
  received += readToEnd(readEnd);
  ::close(readEnd);
  EXPECT_GE(received.size(), reader.readsFirst + static_cast<std::size_t>(held));
  EXPECT_LT(received.size(), chart.size());
  EXPECT_EQ(received, chart.substr(0, received.size()));
  EXPECT_EQ(readFile(board / "users.dat"), userBaseBefore);
}

INSTANTIATE_TEST_SUITE_P(Readers, BlockedChartBreak,
                         ::testing::Values(StalledReader{"NeverReadsTerm", 0, SIGTERM},
                                           StalledReader{"NeverReadsInterrupt", 0, SIGINT},
                                           StalledReader{"NeverReadsHangUp", 0, SIGHUP},
                                           StalledReader{"ReadsALittleTerm", 1000, SIGTERM},
                                           StalledReader{"ReadsALittleInterrupt", 1000, SIGINT}),
                         [](const ::testing::TestParamInfo<StalledReader>& test) {
                           return std::string(test.param.name);
                         });

}  // namespace
}  // namespace ages::test
