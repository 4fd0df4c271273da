// A user base that another process appends records to while the run walks
// it: the run completes, and the users it counted are those of a prefix of
// whole records, so its chart is the chart of that prefix.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "faults/FaultRuns.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"

namespace ages::test::faults {
namespace {

constexpr std::size_t Record = 1567;

// The age of user i: every prefix of the user list has its own histogram.
int ageOf(int user) {
  return 10 + (user * 13 + user / 70) % 70;
}

std::string recordOf(int user) {
  const int year = currentTwoDigitYear();
  char text[3];
  (void)std::snprintf(text, sizeof text, "%02d", ((year - ageOf(user)) % 100 + 100) % 100);
  return userRecord(text);
}

// Blocks per age column of a chart: each block is ESC "[" row ";" column "H"
// and the block byte.
std::array<int, 81> blocksPerColumn(const std::string& chart) {
  std::array<int, 81> counts{};
  for (std::size_t at = chart.find('\xb2'); at != std::string::npos;
       at = chart.find('\xb2', at + 1)) {
    const std::size_t semicolon = chart.rfind(';', at);
    const int column = std::atoi(chart.c_str() + semicolon + 1);
    if (column >= 1 && column <= 80) {
      ++counts[static_cast<std::size_t>(column)];
    }
  }
  return counts;
}

// Appends users first..last-1, one write per record, pausing briefly after
// every `pace` records so the walk and the appends interleave.
pid_t startAppending(const std::string& path, int first, int last, int pace) {
  const pid_t pid = ::fork();
  if (pid != 0) {
    return pid;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  for (int user = first; user < last && fd >= 0; ++user) {
    const std::string record = recordOf(user);
    if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
      break;
    }
    if (user % pace == 0) {
      ::usleep(50);
    }
  }
  ::_exit(0);
}

// Runs ages on the board while `change` alters its user base, and checks
// that the chart counts the first k users for some k from `fewest` to
// `most`, exactly as a still file of those k users does.
template <typename Change>
void expectAPrefixCounted(int initial, int fewest, int most, Change change) {
  TempDir board;
  writeFile(board / "ages.cfg", ConfigLines{}.text());
  std::string users = userRecord("00");
  for (int user = 0; user < initial; ++user) {
    users += recordOf(user);
  }
  writeFile(board / "users.dat", users);

  const pid_t changer = change(board / "users.dat");
  const RunResult run = runAgesBinary(board.path());
  int status = 0;
  ::waitpid(changer, &status, 0);

  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
  EXPECT_TRUE(hasNoReport(run.output));
  const std::string chart = readFile(board / "AGES.ANS");
  const std::array<int, 81> blocks = blocksPerColumn(chart);
  int counted = 0;
  for (const int count : blocks) {
    counted += count;
  }
  ASSERT_GE(counted, fewest);
  ASSERT_LE(counted, most);
  std::array<int, 81> prefix{};
  for (int user = 0; user < counted; ++user) {
    ++prefix[static_cast<std::size_t>(ageOf(user))];
  }
  EXPECT_EQ(blocks, prefix) << "the counted users are not the first " << counted;

  // The same prefix as a still file gives the same chart, byte for byte.
  TempDir still;
  writeFile(still / "ages.cfg", ConfigLines{}.text());
  std::string stillUsers = userRecord("00");
  for (int user = 0; user < counted; ++user) {
    stillUsers += recordOf(user);
  }
  writeFile(still / "users.dat", stillUsers);
  const RunResult again = runAgesBinary(still.path());
  ASSERT_EQ(again.exitStatus, 0);
  EXPECT_EQ(readFile(still / "AGES.ANS"), chart);
  std::cout << "the run counted " << counted << " users (" << fewest << " to " << most
            << " possible)\n";
}

TEST(LiveUserBaseTest, CountsAPrefixOfWholeRecordsWhileRecordsAreAppended) {
  const int initial = 2000;
  const int last = 30000;
  for (const int pace : {5, 40, 400}) {
    SCOPED_TRACE("pause after every " + std::to_string(pace) + " records");
    expectAPrefixCounted(initial, initial, last, [&](const std::string& path) {
      return startAppending(path, initial, last, pace);
    });
  }
}

// Cuts the file down to `fewest` users, a step of `step` records at a time,
// pausing briefly between the cuts.
pid_t startShrinking(const std::string& path, int most, int fewest, int step) {
  const pid_t pid = ::fork();
  if (pid != 0) {
    return pid;
  }
  for (int users = most - step; users >= fewest; users -= step) {
    if (::truncate(path.c_str(), static_cast<off_t>(users + 1) * static_cast<off_t>(Record)) != 0) {
      break;
    }
    ::usleep(200);
  }
  ::_exit(0);
}

TEST(LiveUserBaseTest, CountsAPrefixOfWholeRecordsWhileTheFileIsCutShorter) {
  const int initial = 30000;
  const int fewest = 2000;
  for (const int step : {50, 500}) {
    SCOPED_TRACE("cuts of " + std::to_string(step) + " records");
    expectAPrefixCounted(initial, fewest, initial, [&](const std::string& path) {
      return startShrinking(path, initial, fewest, step);
    });
  }
}

}  // namespace
}  // namespace ages::test::faults
