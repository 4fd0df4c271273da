// Whole runs of the real ages binary in a tmux pane under a shell with job
// control: a job stopped while a write to its screen is under way and sent
// on with bg, a stop at the key prompt of a failure that came before the
// screen was cleared, the settings a stop puts back, and a pane smaller
// than the screen.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "faults/FaultRuns.h"
#include "harness/Board.h"
#include "run/TmuxPane.h"

namespace ages::test {
namespace {

class JobControlRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxInstalled()) {
      GTEST_SKIP() << "tmux is not installed";
    }
  }
};

// Whether the pane's shell waits for a command: its prompt alone on the
// cursor's row.
bool shellWaits(TmuxPane& pane) {
  const int row = pane.cursor().first;
  return row >= 1 && pane.row(row) == "$ " + std::string(78, ' ');
}

// The marker of a stall in a write to the terminal, which the injector
// creates when the wait begins.
std::string stallMarker(const TempDir& board) {
  return releaseFile(board) + ".waiting";
}

// How a write to the screen is held when the stop comes: the injector
// makes it wait after the run has looked at where the process stands and
// before the system takes the bytes (the moment a check before the write
// would miss), or the pane's reader is paused with Ctrl+S, so that the
// system's own write waits for room.
enum class Hold { InTheWrite, ReaderPaused };

// Whether the process waits inside a write system call.
bool waitsInWrite(int pid) {
  std::istringstream call(readFileIfAny("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  call >> number;
  return number == SYS_write;
}

struct HeldWriteCase {
  Hold hold;
  bool tostop;
  int cycles;
};

// The rows of the walk's screen, down to the progress text.
std::vector<std::string> walkRows(TmuxPane& pane) {
  std::vector<std::string> rows = pane.rows();
  rows.resize(12);
  return rows;
}

TEST_F(JobControlRun, AWriteUnderWayAtAStopNeverReachesTheTerminalAfterBg) {
  const HeldWriteCase cases[] = {{Hold::InTheWrite, false, 12},
                                 {Hold::InTheWrite, true, 12},
                                 {Hold::ReaderPaused, false, 6},
                                 {Hold::ReaderPaused, true, 6}};
  for (const HeldWriteCase& held : cases) {
    SCOPED_TRACE(
        std::string(held.hold == Hold::InTheWrite ? "held in the write" : "the reader paused") +
        (held.tostop ? ", stty tostop" : ", stty -tostop"));
    const TempDir board;
    writeLongWalkBoard(board);
    releaseTheRun(board);
    TmuxPane pane(board,
                  held.hold == Hold::InTheWrite
                      ? PaneScript{.before = "",
                                   .redirections = "",
                                   .after = "",
                                   .environment = stallSettings(60000, 0, 0, releaseFile(board)) +
                                                  " AGES_FAULT_STALL_TERMINAL=1"}
                      : guardedLongWalk());
    // The shell's own settings, which it gives the terminal whenever it
    // takes it back, are those the background job meets.
    ASSERT_TRUE(pane.startInShell("bash", "", held.tostop ? "stty tostop" : "stty -tostop"));
    ASSERT_TRUE(waitFor(
        [&pane] { return showsTheWalk(pane.rows()) && hasSetting(pane.ttySettings(), "-echo"); },
        60));
    const int pid = pane.programPid();
    ASSERT_GT(pid, 0);
    for (int cycle = 1; cycle <= held.cycles && !::testing::Test::HasFailure(); ++cycle) {
      SCOPED_TRACE("cycle " + std::to_string(cycle));
      // Held in its next write: a progress text, or the whole screen
      // painted after the fg before.
      if (held.hold == Hold::InTheWrite) {
        (void)std::remove(releaseFile(board).c_str());
        ASSERT_TRUE(waitFor([&board] { return fileExists(stallMarker(board)); }, 30));
      } else {
        pane.sendKeys("C-s");
        ASSERT_TRUE(waitFor([pid] { return waitsInWrite(pid); }, 30));
      }
      const std::vector<std::string> atTheStop = walkRows(pane);
      // The stop as the shell's kill sends it to the whole job: Ctrl+Z
      // would have the terminal echo "^Z" when the run's handler has put
      // the echo back before the terminal looks at it.
      ASSERT_EQ(::kill(-::getpgid(pid), SIGTSTP), 0);
      ASSERT_TRUE(waitFor([pid] { return processState(pid) == 'T'; }, 30));
      if (held.hold == Hold::ReaderPaused) {
        pane.sendKeys("C-q");
      }
      // Typed before the shell reads it, the terminal would echo "bg"
      // where the run's cursor was.
      ASSERT_TRUE(waitFor([&pane] { return shellWaits(pane); }, 30)) << shown(pane.rows());
      pane.typeLine("bg");
      ASSERT_TRUE(waitFor([pid] { return processState(pid) != 'T'; }, 30));
      ASSERT_TRUE(recordSettings(pane, board, "tty.behind." + std::to_string(cycle)));
      ASSERT_TRUE(waitFor([&pane] { return shellWaits(pane); }, 30)) << shown(pane.rows());
      const std::vector<std::string> behind = pane.rows();
      // The write goes on in the background, and the walk after it.
      const long long readBefore = bytesRead(pid);
      if (held.hold == Hold::InTheWrite) {
        ASSERT_EQ(std::remove(stallMarker(board).c_str()), 0);
        releaseTheRun(board);
      }
      ASSERT_TRUE(waitFor(
          [pid, readBefore] {
            return bytesRead(pid) > readBefore + 1'000'000 || processState(pid) == 'T';
          },
          30));
      // Not stopped for output, and nothing reached the terminal.
      EXPECT_NE(processState(pid), 'T');
      EXPECT_EQ(shown(pane.rows()), shown(behind));
      if (held.hold == Hold::ReaderPaused) {
        // The write was retried at the continue, before the shell's lines
        // came: the walk's rows are as the stop left them.
        EXPECT_EQ(shown(walkRows(pane)), shown(atTheStop));
      }
      // In front again it paints the screen; the next cycle holds that
      // write, or a later one.
      if (held.hold == Hold::InTheWrite) {
        ASSERT_EQ(std::remove(releaseFile(board).c_str()), 0);
      }
      pane.typeLine("fg");
      if (held.hold == Hold::ReaderPaused) {
        ASSERT_TRUE(waitFor([&pane] { return showsTheWalk(pane.rows()); }, 30))
            << shown(pane.rows());
      }
    }
    releaseTheRun(board);
    EXPECT_TRUE(waitFor([&pane] { return showsTheWalk(pane.rows()); }, 30)) << shown(pane.rows());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(pane.waitForEnd(30));
    EXPECT_EQ(pane.status(), std::to_string(128 + SIGTERM));
    // The settings from before the run, the shell's tostop among them.
    const std::string after = pane.ttySettings();
    for (const std::string_view setting : {std::string_view("echo"), std::string_view("icanon"),
                                           std::string_view(held.tostop ? "tostop" : "-tostop")}) {
      EXPECT_TRUE(hasSetting(after, setting)) << setting << " in " << after;
    }
  }
}

TEST_F(JobControlRun, FgAtThePromptOfAnEarlyFailureShowsTheReportAndThePromptAgain) {
  // No ages.cfg: the report and the prompt come before the screen is
  // cleared.
  const TempDir board;
  TmuxPane pane(board);
  ASSERT_TRUE(pane.startInShell("bash"));
  ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding(Prompt) != 0 && atThePrompt(pane); }, 60));
  const int pid = pane.programPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(-::getpgid(pid), SIGTSTP), 0);
  ASSERT_TRUE(waitFor([pid] { return processState(pid) == 'T'; }, 30));
  ASSERT_TRUE(recordSettings(pane, board, "tty.stopped"));
  pane.typeLine("fg");
  // The screen painted from the model: the report from the row after the
  // first, the prompt two rows below it, the cursor after the prompt, and
  // nothing of the shell's lines.
  const auto painted = [&pane] {
    const std::vector<std::string> rows = pane.rows();
    for (std::size_t index = 0; index < 25; ++index) {
      const std::string& row = rows[index];
      const bool blank = row.find_first_not_of(' ') == std::string::npos;
      if (index == 1) {
        if (!row.starts_with("File not found in ")) {
          return false;
        }
      } else if (index == 3) {
        if (row != std::string(Prompt) + std::string(80 - Prompt.size(), ' ')) {
          return false;
        }
      } else if (!blank) {
        return false;
      }
    }
    return atThePrompt(pane);
  };
  EXPECT_TRUE(waitFor(painted, 30)) << shown(pane.rows());
  EXPECT_EQ(pane.cursor(), std::make_pair(4, static_cast<int>(Prompt.size()) + 1));
  ASSERT_TRUE(pressKeyUntilEnd(pane));
  EXPECT_EQ(pane.status(), "53");
  expectSettingsRestored(pane);
}

// The settings the run set on the terminal, as the injector logged them:
// "echo icanon", "-echo icanon" and so on, in order.
std::vector<std::string> settingsSet(const TempDir& board) {
  std::vector<std::string> set;
  const std::string log = readFileIfAny(board / "calls.log");
  std::size_t at = 0;
  for (std::size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = log.substr(at, end - at);
    if (line.find("\ttcsetattr\t") != std::string::npos) {
      set.push_back(line.substr(line.rfind('\t') + 1));
    }
  }
  return set;
}

TEST_F(JobControlRun, AStopAtThePromptPutsTheSettingsFromBeforeBackInOneStep) {
  std::vector<std::string> failing = years(14);
  failing.push_back("%1");
  const TempDir board;
  writeFile(board / "ages.cfg", ConfigLines{}.text());
  writeFile(board / "users.dat", userBase(failing));
  TmuxPane pane(board, {.before = "",
                        .redirections = "",
                        .after = "",
                        .environment = "LD_PRELOAD='" + faults::preloadValue() +
                                       "' AGES_FAULT_QUIET=1 AGES_FAULT_LOG='" +
                                       (board / "calls.log") + "'"});
  ASSERT_TRUE(pane.startInShell("bash"));
  ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding(Prompt) != 0 && atThePrompt(pane); }, 60));
  // The screen's echo off, then the prompt's keys.
  const std::vector<std::string> asked = settingsSet(board);
  EXPECT_EQ(asked, (std::vector<std::string>{"-echo icanon", "-echo -icanon"}));
  const int pid = pane.programPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(-::getpgid(pid), SIGTSTP), 0);
  ASSERT_TRUE(waitFor([pid] { return processState(pid) == 'T'; }, 30));
  // One call: the settings from before the run, echo and line editing on.
  std::vector<std::string> stopped = settingsSet(board);
  stopped.erase(stopped.begin(), stopped.begin() + static_cast<long>(asked.size()));
  EXPECT_EQ(stopped, std::vector<std::string>{"echo icanon"});
  ASSERT_TRUE(recordSettings(pane, board, "tty.stopped"));
  EXPECT_EQ(readFile(board / "tty.stopped"), pane.ttySettingsBefore());
  pane.typeLine("fg");
  ASSERT_TRUE(waitFor([&pane] { return atThePrompt(pane); }, 30));
  ASSERT_TRUE(pressKeyUntilEnd(pane));
  EXPECT_EQ(pane.status(), "13");
  expectSettingsRestored(pane);
}

TEST_F(JobControlRun, APaneSmallerThanTheScreenShowsItsCellsWithoutWrapOrScroll) {
  const TempDir board;
  writeLongWalkBoard(board);
  TmuxPane pane(board, guardedLongWalk(), PaneSize{.columns = 40, .rows = 15});
  ASSERT_TRUE(pane.start());
  // The banner and the progress text as far as the pane has columns.
  const auto clipped = [&pane] {
    const std::vector<std::string> rows = pane.rows();
    return rows[5].substr(0, 40) == Banner1.substr(0, 40) &&
           rows[6].substr(0, 40) == Banner2.substr(0, 40) &&
           rows[11].substr(0, 40) == std::string(29, ' ') + "Processing ";
  };
  ASSERT_TRUE(waitFor(clipped, 60)) << shown(pane.rows());
  const int pid = pane.programPid();
  ASSERT_GT(pid, 0);
  // Thousands of progress texts later nothing has scrolled off the pane.
  const long long readBefore = bytesRead(pid);
  ASSERT_TRUE(waitFor([pid, readBefore] { return bytesRead(pid) > readBefore + 100'000'000; }, 60));
  EXPECT_EQ(pane.historyLines(), 0);
  EXPECT_TRUE(clipped()) << shown(pane.rows());
  EXPECT_EQ(pane.cursor(), std::make_pair(12, 40));
  // Made 80 × 25, the whole screen.
  pane.resize(80, 25);
  EXPECT_TRUE(waitFor([&pane] { return showsTheWalk(pane.rows()); }, 30)) << shown(pane.rows());
  EXPECT_EQ(pane.cursor().first, 12);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(pane.waitForEnd(30));
  EXPECT_EQ(pane.status(), std::to_string(128 + SIGTERM));
}

}  // namespace
}  // namespace ages::test
