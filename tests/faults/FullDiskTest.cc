// A new chart that cannot fit never replaces the old one: on a small tmpfs
// that is nearly full, and under a file-size limit, the real binary ends
// with the report a full disk gives, before the old chart is cut, and the
// old chart is still whole. Where it fits (the old chart's own blocks
// counted, since the cut frees them) the new chart replaces it; a chart the
// run creates keeps what was stored, as before.
//
// The tmpfs is mounted in a private mount namespace of a shell that starts
// the binary (unshare -m as root, unshare -rm otherwise), so it vanishes
// with that shell.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "chart/ExpectedChart.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "harness/FaultySystem.h"
#include "run/RunSequence.h"

namespace ages::test {
namespace {

constexpr std::size_t Page = 4096;  // tmpfs takes whole pages
constexpr std::size_t DiskPages = 16;
const std::string OldChart(3000, 'o');  // one page

// 26 ages of 20 users each: a chart of a few pages.
AgeCounts boardCounts() {
  AgeCounts counts{};
  for (int age = 20; age < 46; ++age) {
    counts.at(static_cast<std::size_t>(age)) = 20;
  }
  return counts;
}

std::vector<std::string> boardYears() {
  std::vector<std::string> years;
  for (int age = 20; age < 46; ++age) {
    for (int user = 0; user < 20; ++user) {
      years.push_back(yearTextForAge(age));
    }
  }
  return years;
}

std::size_t pagesOf(std::size_t bytes) {
  return (bytes + Page - 1) / Page;
}

struct DiskRun {
  RunResult run;
  std::optional<std::string> chart;  // the chart on the tmpfs afterwards
};

// Lays out a board whose chart is DISK\AGES.ANS, on a tmpfs of 16 pages
// mounted over the folder DISK, with the old chart (or none) and a filler
// that leaves `freePages` free; runs the binary there.
class TmpfsBoard {
 public:
  TmpfsBoard() {
    ConfigLines lines;
    lines.chartPath = "DISK\\AGES.ANS";
    writeFile(dir / "ages.cfg", lines.text());
    writeFile(dir / "users.dat", userBase(boardYears()));
    writeFile(dir / "old.ans", OldChart);
    (void)::mkdir((dir / "DISK").c_str(), 0755);
  }

  // Why a tmpfs cannot be mounted here; nothing when it can.
  std::optional<std::string> mountProblem() {
    const int status = shell("mount -t tmpfs -o size=64k tmpfs DISK", {});
    if (status == 0) {
      return std::nullopt;
    }
    return "no private mount namespace with a tmpfs here (" + readFile(dir / "shell.err") + ")";
  }

  DiskRun run(bool oldChart, std::size_t freePages) {
    const std::size_t filler = DiskPages - freePages - (oldChart ? pagesOf(OldChart.size()) : 0);
    const std::string script =
        "set -e; mount -t tmpfs -o size=64k tmpfs DISK; "
        "if [ \"$2\" = 1 ]; then cp old.ans DISK/AGES.ANS; fi; "
        "if [ \"$3\" -gt 0 ]; then dd if=/dev/zero of=DISK/filler bs=4096 count=\"$3\" "
        "2>/dev/null; fi; "
        "set +e; \"$1\" > run.out 2> run.err < /dev/null; echo $? > run.status; "
        "if [ -f DISK/AGES.ANS ]; then cp DISK/AGES.ANS chart.ans; fi";
    ::unlink((dir / "chart.ans").c_str());
    const int status = shell(script, {AGES_BINARY, oldChart ? "1" : "0", std::to_string(filler)});
    EXPECT_EQ(status, 0) << readFile(dir / "shell.err");
    DiskRun result;
    result.run.output = readFile(dir / "run.out");
    result.run.errors = readFile(dir / "run.err");
    result.run.exitStatus = std::atoi(readFile(dir / "run.status").c_str());
    if (fileExists(dir / "chart.ans")) {
      result.chart = readFile(dir / "chart.ans");
    }
    return result;
  }

  std::string chartPath() const { return dir.path() + "/DISK/AGES.ANS"; }

  TempDir dir;

 private:
  // Runs the script with sh in a private mount namespace, in the board's
  // folder; gives the shell's exit status.
  int shell(const std::string& script, const std::vector<std::string>& arguments) {
    ChildStart start;
    start.command = {"unshare", ::geteuid() == 0 ? "-m" : "-rm", "sh", "-c", script, "sh"};
    start.command.insert(start.command.end(), arguments.begin(), arguments.end());
    start.errorFd = createOutputFile(dir / "shell.err");
    const pid_t pid = startChild(dir.path(), start);
    ::close(start.errorFd);
    return waitWithTimeout(pid, 60).exitStatus();
  }
};

TEST(FullDiskTest, ANearlyFullTmpfsKeepsTheOldChartWholeUnlessTheNewOneFits) {
  TmpfsBoard board;
  if (const std::optional<std::string> problem = board.mountProblem()) {
    GTEST_SKIP() << *problem;
  }
  const std::string newChart = expectedChart(ChartSettings{}, boardCounts());
  const std::size_t pages = pagesOf(newChart.size());
  ASSERT_GT(pages, 1U);
  const std::size_t oldPages = pagesOf(OldChart.size());
  // The disk full at once: a chart the run creates stores nothing, and its
  // report is the one every chart that cannot fit gives.
  const DiskRun created = board.run(false, 0);
  EXPECT_EQ(created.run.exitStatus, 61);
  EXPECT_TRUE(endsWithReport(created.run.output, "Disk full", "220")) << tailOf(created.run.output);
  EXPECT_EQ(created.chart, std::string());
  const std::string fullLine =
      "ages: Disk full: " + board.chartPath() + " (No space left on device)\n";
  EXPECT_EQ(created.run.errors, fullLine);

  const struct {
    const char* name;
    std::size_t freePages;
    bool fits;
  } cases[] = {
      {"the disk full", 0, false},
      {"one page short, the old chart's page counted", pages - oldPages - 1, false},
      {"room for the new chart once the old one is cut", pages - oldPages, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DiskRun run = board.run(true, c.freePages);
    if (c.fits) {
      EXPECT_EQ(run.run.exitStatus, 0);
      EXPECT_EQ(run.run.errors, "");
      EXPECT_EQ(run.chart, newChart);
      continue;
    }
    EXPECT_EQ(run.run.exitStatus, 61);
    EXPECT_EQ(run.run.output, created.run.output);
    EXPECT_EQ(run.run.errors, fullLine);
    EXPECT_EQ(run.chart, OldChart);
  }
}

// `ulimit -f 0`: no byte of the new chart may be stored, so the old chart
// stays whole, and the report is the one a new chart under the same limit
// gives.
TEST(FullDiskTest, AZeroFileSizeLimitKeepsTheOldChartWhole) {
  TempDir dir;
  writeFile(dir / "ages.cfg", ConfigLines{}.text());
  writeFile(dir / "users.dat", userBase(boardYears()));
  RunOptions limited;
  limited.fileSizeLimit = 0;
  const RunResult created = runAgesBinary(dir.path(), limited);
  EXPECT_EQ(created.exitStatus, 61);
  EXPECT_EQ(readFile(dir / "AGES.ANS"), "");

  writeFile(dir / "AGES.ANS", OldChart);
  const RunResult run = runAgesBinary(dir.path(), limited);
  EXPECT_EQ(run.exitStatus, 61);
  EXPECT_EQ(run.output, created.output);
  EXPECT_TRUE(endsWithReport(run.output, "Disk full", "220")) << tailOf(run.output);
  EXPECT_EQ(run.errors, created.errors);
  EXPECT_EQ(readFile(dir / "AGES.ANS"), OldChart);
}

// In this process: whatever the system answers about the room decides
// whether the old chart is cut. A chart that cannot fit (no room, or beyond
// the size limit) gives the report of a disk full at the first write-out,
// with the system's reason, and leaves the old chart whole; where the
// system cannot tell, the run goes on, and a disk that then fills ends as
// it always did.
TEST(FullDiskTest, TheRoomAnswerDecidesTheCutInProcess) {
  const struct {
    const char* name;
    platform::IoFault room;  // the room's answer; None: it fits or cannot be told
    bool diskFillsAtTheFirstWrite;
    const char* reason;  // of the line; nullptr for a complete run
  } cases[] = {
      {"room", platform::IoFault::None, false, nullptr},
      {"no room", platform::IoFault::NoSpace, false, "No space left on device"},
      {"beyond the size limit", platform::IoFault::TooLarge, false, "File too large"},
      {"the disk fills after the question", platform::IoFault::None, true,
       "No space left on device"},
  };
  MemoryBoard reference(ConfigLines{}, userBase(boardYears()));
  ASSERT_EQ(reference.run().exitStatus, 0);
  const std::string newChart = reference.chart();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBoard board(ConfigLines{}, userBase(boardYears()));
    board.system.writeFile("AGES.ANS", OldChart);
    std::vector<FaultRule> rules;
    if (c.room != platform::IoFault::None) {
      rules.push_back({CallKind::Room, 1, "AGES.ANS", FaultAction::Fail, c.room});
    }
    if (c.diskFillsAtTheFirstWrite) {
      rules.push_back({CallKind::Write, 1, "AGES.ANS", FaultAction::FillUp});
    }
    FaultySystem system(board.system, rules);
    const RunEnd end = runAges(system);
    EXPECT_EQ(system.callCount(CallKind::Room, "AGES.ANS"), 1);
    EXPECT_TRUE(system.openFiles().empty());
    if (c.reason == nullptr) {
      EXPECT_EQ(end.status, 0);
      EXPECT_EQ(board.chart(), newChart);
      EXPECT_EQ(system.callCount(CallKind::Reserve, "AGES.ANS"), 1);
      continue;
    }
    EXPECT_EQ(end.status, 61);
    EXPECT_TRUE(endsWithReport(system.standardOutput(), "Disk full", "220"))
        << tailOf(system.standardOutput());
    EXPECT_EQ(system.standardError(),
              "ages: Disk full: /board/AGES.ANS (" + std::string(c.reason) + ")\n");
    if (c.diskFillsAtTheFirstWrite) {
      // Half the first write-out was stored after the cut.
      EXPECT_EQ(board.chart(), newChart.substr(0, 256));
    } else {
      EXPECT_EQ(board.chart(), OldChart);
      EXPECT_EQ(system.callCount(CallKind::Cut, "AGES.ANS"), 0);
    }
  }
}

}  // namespace
}  // namespace ages::test
