// Break requests at every call of a run, inside this process: each ends with
// "*Break*" and the break's end, or completes when it came after the run's
// last break check; files are closed and nothing is lost. Real break
// signals at random moments of long runs of the binary do the same
// (fault_matrix --signals 100 runs more trials). Also: break signals
// ignored on entry, and standard output that blocks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "faults/FaultRuns.h"

namespace ages::test::faults {
namespace {

// The first call of the end step, which comes after the run's last break
// check: the chart's last write-out, made by its close (a file's write-outs
// go out when the buffer is full and at the close). A request that comes
// with it or a later call finds no check left to take it.
std::size_t firstCallOfTheEndStep(const std::vector<LoggedCall>& log) {
  std::size_t first = log.size();
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind == CallKind::Write) {
      first = i;
    }
  }
  return first;
}

TEST(BreakRequestTest, ABreakRequestAtAnyCallEndsTheRunCleanly) {
  for (const BoardShape& shape : {BoardShape{30, true, true, 3000}, BoardShape{3, true, true, 100},
                                  BoardShape{0, false, false, 0}}) {
    SCOPED_TRACE(describeShape(shape));
    const BreakSummary summary = runBreakMatrix(shape);
    std::ostringstream table;
    printBreaks(summary, table);
    std::cout << table.str();
    EXPECT_TRUE(summary.failures.empty()) << table.str();
    ASSERT_GT(summary.calls, 0U);
    ASSERT_EQ(summary.ends.size(), summary.calls);
    // Rebuild the fault-free log to tell each call's place in the run.
    const FaultBoard board(shape);
    const InProcessRun clean = runInProcess(board, {});
    ASSERT_EQ(clean.log.size(), summary.calls);
    const std::size_t endStep = firstCallOfTheEndStep(clean.log);
    ASSERT_LT(endStep, clean.log.size());
    bool wroteAPart = false;
    for (const BreakEnd& end : summary.ends) {
      const LoggedCall& call = clean.log[static_cast<std::size_t>(end.call - 1)];
      SCOPED_TRACE(std::string(callKindName(call.kind)) + " " + call.path);
      // Every request is taken unless it came with the end step.
      EXPECT_EQ(end.broke, static_cast<std::size_t>(end.call - 1) < endStep) << "call " << end.call;
      wroteAPart =
          wroteAPart || (end.broke && end.chartSize > 0 && end.chartSize < summary.newChartSize);
    }
    // A chart longer than one write-out is cut and begun before its last
    // break check: some request finds part of it written.
    EXPECT_EQ(wroteAPart, summary.newChartSize > 512);
  }
}

TEST(SignalTest, BreaksAtRandomMomentsEndCleanly) {
  const int trials = 20;
  const SignalSummary summary = runSignalTrials(trials, 100000, 20261223);
  std::ostringstream table;
  printSignals(summary, table);
  std::cout << table.str();
  EXPECT_TRUE(summary.failures.empty()) << table.str();
  int total = 0;
  int broken = 0;
  for (const auto& [signal, outcomes] : summary.bySignal) {
    for (const auto& [outcome, count] : outcomes) {
      total += count;
      if (outcome == SignalOutcome::BrokeChartOld || outcome == SignalOutcome::BrokeChartPrefix ||
          outcome == SignalOutcome::BrokeChartComplete) {
        broken += count;
      }
    }
  }
  EXPECT_EQ(total, trials);
  // The delays are spread over the run, so most signals find it running.
  EXPECT_GT(broken, 0);
}

}  // namespace
}  // namespace ages::test::faults

namespace ages::test::faults {
namespace {

// A run of ages whose standard output is a pipe the test reads when it
// chooses, after `prepare` has set up the child's signals.
struct PipedRun {
  pid_t pid = -1;
  int readEnd = -1;
  // A copy of the write end, when asked for: the pipe's flags as the run
  // left them, seen from here once it has ended.
  int keptWriteEnd = -1;
};

PipedRun startPiped(const std::string& directory, bool nonBlocking,
                    std::function<void()> prepare = {}, bool keepWriteEnd = false) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  if (nonBlocking) {
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  }
  ChildStart start;
  start.outputFd = ends[1];
  start.prepare = std::move(prepare);
  const pid_t pid = startChild(directory, start);
  const int kept = keepWriteEnd ? ::fcntl(ends[1], F_DUPFD_CLOEXEC, 3) : -1;
  ::close(ends[1]);
  return {pid, ends[0], kept};
}

// A board whose walk reads `users` users born in year 0 (a sparse file) and
// then, when `failing`, a year that fails the type check; with an old chart.
void writeLongBoard(const TempDir& board, long long users, bool failing) {
  writeFile(board / "ages.cfg", ConfigLines{}.text());
  writeFile(board / "AGES.ANS", "old chart");
  writeSparseFile(board / "users.dat", (1 + users) * 1567);
  if (failing) {
    const std::string record = userRecord("%1");
    const int fd = ::open((board / "users.dat").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, record.data(), record.size(), (1 + users) * 1567),
              static_cast<ssize_t>(record.size()));
    ::close(fd);
  }
}

TEST(InheritedIgnore, BreakSignalsIgnoredOnEntryStayIgnored) {
  // As under nohup, or a background job of a shell without job control.
  TempDir board;
  writeLongBoard(board, 2'500'000, false);
  PipedRun run = startPiped(board.path(), false, [] {
    (void)::signal(SIGHUP, SIG_IGN);
    (void)::signal(SIGINT, SIG_IGN);
  });
  ASSERT_GT(run.pid, 0);
  // Once the walk shows progress, a dropped session and the break key.
  std::string output;
  char buffer[4096];
  while (output.find("Processing User: 10 ") == std::string::npos) {
    const ssize_t got = ::read(run.readEnd, buffer, sizeof buffer);
    ASSERT_GT(got, 0) << output;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ASSERT_EQ(::kill(run.pid, SIGHUP), 0);
  ASSERT_EQ(::kill(run.pid, SIGINT), 0);
  output += readToEnd(run.readEnd);
  ::close(run.readEnd);
  const Ending ending = waitWithTimeout(run.pid, 120);
  ASSERT_TRUE(ending.ended);
  EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 0)
      << "status " << ending.status;
  EXPECT_EQ(output.find("*Break*"), std::string::npos);
  // The chart is complete: it ends with the final cursor sequence.
  const std::string chart = readFile(board / "AGES.ANS");
  EXPECT_GT(chart.size(), 1000U);
  EXPECT_NE(chart, "old chart");
}

// A stop while the pipe of standard output is full: its reader has
// stalled, or comes back a moment after the stop and reads on.
struct StoppedReader {
  const char* name;
  bool comesBack;
};
void PrintTo(const StoppedReader& r, std::ostream* os) {
  *os << r.name << (r.comesBack ? ", the reader comes back" : ", the reader never reads again");
}

class BlockedOutputStop : public ::testing::TestWithParam<StoppedReader> {};

TEST_P(BlockedOutputStop, AStopEndsTheRunWithinASecond) {
  const StoppedReader& reader = GetParam();
  // 100,000 progress texts fill the pipe long before the walk ends.
  TempDir board;
  writeLongBoard(board, 1'000'000, false);
  // A reader that comes back reads to the end, which a kept write end
  // would never let come.
  PipedRun run = startPiped(board.path(), false, {}, !reader.comesBack);
  ASSERT_GT(run.pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(::waitpid(run.pid, nullptr, WNOHANG), 0) << "the run is held by its output";
  ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
  const auto stopped = std::chrono::steady_clock::now();
  std::string output;
  if (reader.comesBack) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    output = readToEnd(run.readEnd);
  }
  const Ending ending = waitWithTimeout(run.pid, 10);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  ::close(run.readEnd);
  ASSERT_TRUE(ending.ended) << "still running after " << seconds << " s";
  EXPECT_LT(seconds, 1.0);
  EXPECT_TRUE(WIFSIGNALED(ending.status) && WTERMSIG(ending.status) == SIGTERM)
      << "status " << ending.status;
  if (reader.comesBack) {
    // What the run writes after the stop reaches a reader that is slow
    // rather than gone.
    ASSERT_GE(output.size(), 7U);
    EXPECT_EQ(output.substr(output.size() - 7), "*Break*") << output.substr(output.size() - 60);
  }
  if (!reader.comesBack) {
    // The pipe blocks again, as it did before the run: whoever writes to
    // it next is not handed a stream that no longer waits.
    ASSERT_GE(run.keptWriteEnd, 0);
    const int flags = ::fcntl(run.keptWriteEnd, F_GETFL);
    EXPECT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    ::close(run.keptWriteEnd);
  }
  // The walk was broken before the chart was written: the old one stays.
  EXPECT_EQ(readFile(board / "AGES.ANS"), "old chart");
}

INSTANTIATE_TEST_SUITE_P(Readers, BlockedOutputStop,
                         ::testing::Values(StoppedReader{"Stalled", false},
                                           StoppedReader{"SlowRatherThanGone", true}),
                         [](const ::testing::TestParamInfo<StoppedReader>& test) {
                           return std::string(test.param.name);
                         });

TEST(BlockedOutput, ANonBlockingPipeWithALateReaderGetsEverything) {
  // 50,000 users, then a failing year: far more than a pipe holds, and the
  // report at the end.
  constexpr long long Users = 50'000;
  TempDir board;
  writeLongBoard(board, Users, true);
  PipedRun run = startPiped(board.path(), true);
  ASSERT_GT(run.pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string output = readToEnd(run.readEnd);
  ::close(run.readEnd);
  const Ending ending = waitWithTimeout(run.pid, 60);
  ASSERT_TRUE(ending.ended);
  EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 13)
      << "status " << ending.status;
  // The banner, every progress item (records 2 to Users + 2) on lines of at
  // most 80 columns, then the report.
  const std::string expected = redirectedWalkBytes(Users);
  ASSERT_GE(output.size(), expected.size());
  EXPECT_EQ(output.substr(0, expected.size()), expected);
  EXPECT_TRUE(std::regex_match(output.substr(expected.size()),
                               std::regex(reportPattern("Type mismatch", "50"))))
      << output.substr(expected.size());
}

}  // namespace
}  // namespace ages::test::faults
