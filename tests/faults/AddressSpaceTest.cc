// Whole runs under an address-space limit swept in small steps across the
// range where the loader just succeeds and the run just completes: no run
// dies by a signal; each one either never starts (the loader gives up), ends
// with "Out of memory" and status 7, or completes with the full chart. The
// user base is never changed, and the chart is either the old one or a
// prefix of the new one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "faults/FaultRuns.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"

namespace ages::test::faults {
namespace {

constexpr long long Step = 4LL * 1024;

struct LimitedRun {
  long long limit = 0;  // bytes of address space; 0 for none
  int exitStatus = -1;
  int signal = 0;
  std::string output;
  std::string errors;

  // The dynamic loader could not map the program or its libraries: the run
  // never reached the program's own code.
  bool neverStarted() const { return exitStatus == 127 && output.empty(); }
};

LimitedRun runLimited(const std::string& directory, long long limit) {
  LimitedRun run;
  run.limit = limit;
  const std::string outputPath = directory + "/stdout.txt";
  const std::string errorPath = directory + "/stderr.txt";
  ChildStart start;
  start.outputFd = createOutputFile(outputPath);
  start.errorFd = createOutputFile(errorPath);
  start.prepare = [limit] {
    if (limit > 0) {
      const rlimit bytes{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      if (::setrlimit(RLIMIT_AS, &bytes) != 0) {
        ::_exit(121);
      }
    }
  };
  const pid_t pid = startChild(directory, start);
  ::close(start.outputFd);
  ::close(start.errorFd);
  const Ending ending = waitWithTimeout(pid, 60);
  run.exitStatus = ending.exitStatus();
  run.signal = ending.signal();
  run.output = contentsOrAbsent(outputPath);
  run.errors = contentsOrAbsent(errorPath);
  ::unlink(outputPath.c_str());
  ::unlink(errorPath.c_str());
  return run;
}

// A board whose user base is found through another spelling (so its folder
// is listed) and whose old chart is replaced.
struct LimitBoard {
  explicit LimitBoard(const std::string& boardName) {
    ConfigLines lines;
    lines.boardName = boardName;
    config = lines.text();
    users = spreadUserBase(200);
    reset();
  }
  void reset() const {
    writeFile(dir / "ages.cfg", config);
    writeFile(dir / "USERS.DAT", users);
    writeFile(dir / "AGES.ANS", OldChart);
  }

  static constexpr const char* OldChart = "\x1b[2Jthe chart of yesterday\r\n";
  TempDir dir;
  std::string config;
  std::string users;
};

// The lowest limit, a multiple of Step in [low, high], at which `passes`
// holds, assuming it holds from there on.
template <typename Passes>
long long lowestLimit(long long low, long long high, Passes passes) {
  while (high - low > Step) {
    const long long middle = (low + high) / 2 / Step * Step;
    if (passes(middle)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

TEST(AddressSpaceTest, EveryRunThatStartsCompletesOrReportsOutOfMemory) {
  if (preloadValue().find(':') != std::string::npos) {
    GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit here";
  }
  struct Case {
    const char* name;
    std::string boardName;
  };
  // A long board name makes the configuration's lines, the title and the
  // chart's title write grow after the start, so memory also runs out in
  // the middle of a run.
  const Case cases[] = {{"a short board name", "Night Owl"},
                        {"a board name of 30000 bytes", std::string(30000, 'N')}};
  int outOfMemory = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LimitBoard board(c.boardName);
    const LimitedRun free = runLimited(board.dir.path(), 0);
    ASSERT_EQ(free.exitStatus, 0) << free.output;
    const std::string newChart = readFile(board.dir / "AGES.ANS");

    constexpr long long High = 256LL * 1024 * 1024;
    const long long starts = lowestLimit(Step, High, [&](long long limit) {
      board.reset();
      return !runLimited(board.dir.path(), limit).neverStarted();
    });
    const long long completes = lowestLimit(Step, High, [&](long long limit) {
      board.reset();
      return runLimited(board.dir.path(), limit).exitStatus == 0;
    });
    ASSERT_LE(starts, completes);

    const std::regex report(reportPattern("Out of memory", AnyLine) + "$");
    for (long long limit = starts - 16 * Step; limit <= completes + 16 * Step; limit += Step) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      board.reset();
      const LimitedRun run = runLimited(board.dir.path(), limit);
      ASSERT_EQ(run.signal, 0) << run.errors;
      EXPECT_EQ(readFile(board.dir / "USERS.DAT"), board.users);
      const std::string chart = readFile(board.dir / "AGES.ANS");
      if (run.neverStarted()) {
        EXPECT_LT(limit, completes);
        EXPECT_EQ(chart, LimitBoard::OldChart);
        continue;
      }
      if (run.exitStatus == 0) {
        EXPECT_EQ(chart, newChart);
        continue;
      }
      ++outOfMemory;
      EXPECT_EQ(run.exitStatus, 7) << run.output << run.errors;
      // Before the first step the report has no location.
      EXPECT_TRUE(run.output == "\r\nOut of memory\r\n" || std::regex_search(run.output, report))
          << run.output;
      EXPECT_TRUE(chart == LimitBoard::OldChart || newChart.starts_with(chart)) << chart.size();
      // Standard error holds the failure's one line.
      EXPECT_TRUE(run.errors.starts_with("ages: Out of memory") &&
                  run.errors.find('\n') == run.errors.size() - 1)
          << run.errors;
    }
  }
  // The sweep crossed the limits at which memory runs out.
  EXPECT_GT(outOfMemory, 0);
}

}  // namespace
}  // namespace ages::test::faults
