// Whole runs of the real ages binary on a terminal: a tmux pane of 80 × 25
// cells on a private tmux server, read back with capture-pane. And one whole
// run with standard output redirected to a pipe, compared byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "faults/FaultRuns.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "run/TmuxPane.h"

namespace ages::test {
namespace {

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxInstalled()) {
      GTEST_SKIP() << "tmux is not installed";
    }
    writeFile(board_ / "ages.cfg", ConfigLines{}.text());
  }

  void expectBannerAndBlankRows(TmuxPane& pane, const std::vector<int>& blankRows) {
    EXPECT_EQ(pane.row(6), std::string(Banner1) + std::string(80 - Banner1.size(), ' '));
    EXPECT_EQ(pane.row(7), std::string(Banner2) + std::string(80 - Banner2.size(), ' '));
    for (const int row : blankRows) {
      EXPECT_EQ(pane.row(row), std::string(80, ' ')) << "row " << row;
    }
  }

  TempDir board_;
};

TEST_F(TerminalRun, ShowsTheBannerAndTheLastProgressText) {
  // 25 users after record 1: records 2 to 27 are read, progress at 10 and 20.
  writeFile(board_ / "users.dat", userBase(years(25)));
  TmuxPane pane(board_);
  ASSERT_TRUE(pane.start());
  ASSERT_TRUE(pane.waitForEnd(60));
  EXPECT_EQ(pane.status(), "0");
  std::vector<int> blank;
  for (int row = 1; row <= 25; ++row) {
    if (row != 6 && row != 7 && row != 12) {
      blank.push_back(row);
    }
  }
  expectBannerAndBlankRows(pane, blank);
  const std::string progress = "Processing User: 20 ";
  EXPECT_EQ(pane.row(12), std::string(29, ' ') + progress + std::string(80 - 29 - 20, ' '));
  EXPECT_EQ(pane.cursor(), (std::pair<int, int>{12, 30 + 20}));
}

TEST_F(TerminalRun, AWalkOfRecordsTwoToNineShowsNoProgress) {
  // 7 users: records 2 to 8, and the short read of record 9.
  writeFile(board_ / "users.dat", userBase(years(7)));
  TmuxPane pane(board_);
  ASSERT_TRUE(pane.start());
  ASSERT_TRUE(pane.waitForEnd(60));
  EXPECT_EQ(pane.status(), "0");
  expectBannerAndBlankRows(pane, {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 24, 25});
  EXPECT_EQ(pane.cursor(), (std::pair<int, int>{8, 1}));
}

TEST_F(TerminalRun, AFailureReportIsFollowedByTheKeyPrompt) {
  std::vector<std::string> list = years(14);
  list.push_back("%1");  // record 16: the birth year fails the type check
  writeFile(board_ / "users.dat", userBase(list));
  TmuxPane pane(board_);
  ASSERT_TRUE(pane.start());
  ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding(Prompt) != 0; }, 60));
  EXPECT_FALSE(pane.ended());
  // The report starts at the cursor after the progress text of record 10.
  const std::string progress = "Processing User: 10 ";
  EXPECT_EQ(pane.row(12).substr(29, progress.size()), progress);
  const int report = pane.rowHolding("Type mismatch");
  EXPECT_EQ(report, 13);
  EXPECT_EQ(pane.row(report).find("Type mismatch"), 0U);
  // The report ends with its line end and the prompt begins with one, so
  // one blank row stands between them.
  EXPECT_EQ(pane.rowHolding(Prompt), report + 2);
  EXPECT_EQ(pane.row(report + 1).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(pane.row(pane.rowHolding(Prompt)).find(Prompt), 0U);
  ASSERT_TRUE(pressKeyUntilEnd(pane));
  EXPECT_EQ(pane.status(), "13");
  // The key is not echoed: the prompt's row holds the prompt alone, and the
  // rows after it the line on standard error alone (whose folder name may
  // hold any letter, the key's too).
  const int prompt = pane.rowHolding(Prompt);
  EXPECT_EQ(pane.row(prompt), std::string(Prompt) + std::string(80 - Prompt.size(), ' '));
  const std::string errorLine = "ages: Type mismatch: record 16 of " + board_.path() +
                                "/users.dat, birth date \"" + userRecord("%1").substr(109, 8) +
                                "\"";
  std::string below;
  for (int row = prompt + 1; row <= 25; ++row) {
    below += pane.row(row);
  }
  EXPECT_EQ(below,
            errorLine + std::string(below.size() - std::min(below.size(), errorLine.size()), ' '));
  expectSettingsRestored(pane);
}

TEST_F(TerminalRun, AStopRequestEndsTheWaitAtThePrompt) {
  // A scheduler's stop must not leave the process waiting for a key.
  std::vector<std::string> list = years(3);
  list.push_back("%1");
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // A board (and a tmux server) of its own for each signal.
    const TempDir board;
    writeFile(board / "ages.cfg", ConfigLines{}.text());
    writeFile(board / "users.dat", userBase(list));
    TmuxPane pane(board);
    ASSERT_TRUE(pane.start());
    // Stopped while it waits for the key, with the terminal's echo off.
    ASSERT_TRUE(waitFor([&pane] { return atThePrompt(pane); }, 60));
    ASSERT_NE(pane.rowHolding(Prompt), 0);
    const int pid = pane.programPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, sig), 0);
    ASSERT_TRUE(pane.waitForEnd(30));
    EXPECT_EQ(pane.status(), std::to_string(128 + sig));
    expectSettingsRestored(pane);
  }
}

TEST_F(TerminalRun, WithoutBothStreamsOnTheTerminalThereIsNoPrompt) {
  const struct {
    const char* redirections;
    bool reportInFile;  // else on the pane
  } cases[] = {
      {">out.txt", true},     // standard input is the terminal, standard output a file
      {"</dev/null", false},  // standard output is the terminal, standard input not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirections);
    const TempDir board;
    writeFile(board / "ages.cfg", ConfigLines{}.text());
    writeFile(board / "users.dat", userBase({"70", "%1"}));
    // The shell's line after the run shows that the pane holds all of it.
    TmuxPane pane(board, {.before = "",
                          .redirections = c.redirections,
                          .after = "echo Run over",
                          .environment = ""});
    ASSERT_TRUE(pane.start());
    // No key is ever typed.
    ASSERT_TRUE(pane.waitForEnd(60));
    EXPECT_EQ(pane.status(), "13");
    ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding("Run over") != 0; }, 30));
    EXPECT_EQ(pane.rowHolding(Prompt), 0);
    const std::string file = fileExists(board / "out.txt") ? readFile(board / "out.txt") : "";
    EXPECT_EQ(file.find(Prompt), std::string::npos);
    const std::string report = "Type mismatch in line 50 of module AGES     at address ";
    EXPECT_EQ(file.find("\r\n" + report) != std::string::npos, c.reportInFile) << file;
    EXPECT_EQ(pane.rowHolding(report) != 0, !c.reportInFile);
  }
}

TEST_F(TerminalRun, KeysTypedBeforeThePromptAreDiscarded) {
  // A sparse user base: a million users born in year 0, so that the walk
  // takes a while, and then a year that fails the type check.
  constexpr long long Users = 1'000'000;
  {
    const std::string path = board_ / "users.dat";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string failing = userRecord("%1");
    EXPECT_EQ(::pwrite(fd, failing.data(), failing.size(), (1 + Users) * 1567),
              static_cast<ssize_t>(failing.size()));
    ::close(fd);
  }
  // The read of record 20 waits until the keys have been typed.
  TmuxPane pane(board_, {.before = "",
                         .redirections = "",
                         .after = "",
                         .environment = stallSettings(60000, 0, 20, releaseFile(board_))});
  ASSERT_TRUE(pane.start());
  ASSERT_TRUE(waitFor([&pane] { return pane.row(12).find("Processing User: 20 ") == 29; }, 60));
  pane.sendKeys("abc");
  pane.sendKeys("Enter");
  // The typed line waits in the terminal while the walk goes on, with line
  // editing still on: it was typed before the prompt.
  ASSERT_TRUE(waitFor([&pane] { return pane.pendingInput() == 4; }, 30));
  ASSERT_TRUE(hasSetting(pane.ttySettings(), "icanon"));
  EXPECT_FALSE(pane.ended());
  releaseTheRun(board_);
  ASSERT_TRUE(waitFor(
      [&pane] { return pane.ended() || (pane.rowHolding(Prompt) != 0 && atThePrompt(pane)); },
      120));
  // None of the typed keys answers the prompt.
  EXPECT_TRUE(waitFor([&pane] { return pane.pendingInput() == 0; }, 10));
  EXPECT_FALSE(pane.waitForEnd(1));
  ASSERT_TRUE(pressKeyUntilEnd(pane));
  EXPECT_EQ(pane.status(), "13");
  expectSettingsRestored(pane);
}

TEST_F(TerminalRun, AMissingConfigurationFailsBeforeTheScreenIsCleared) {
  ASSERT_EQ(std::remove((board_ / "ages.cfg").c_str()), 0);
  // Three lines from before the run leave the terminal's cursor on row 4.
  const std::vector<std::string> earlier{"Earlier line one", "Earlier line two",
                                         "Earlier line three"};
  std::string echoes;
  for (const std::string& line : earlier) {
    echoes += "echo '" + line + "'\n";
  }
  TmuxPane pane(board_, {.before = echoes, .redirections = "", .after = "", .environment = ""});
  ASSERT_TRUE(pane.start());
  ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding(Prompt) != 0; }, 60));
  EXPECT_FALSE(pane.ended());
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    EXPECT_EQ(pane.row(static_cast<int>(i) + 1),
              earlier[i] + std::string(80 - earlier[i].size(), ' '));
  }
  EXPECT_EQ(pane.rowHolding("Quimbrel"), 0);
  // The report begins at that cursor, with its line end.
  const int report = pane.rowHolding("File not found");
  EXPECT_EQ(report, static_cast<int>(earlier.size()) + 2);
  EXPECT_EQ(pane.row(report).find("File not found in "), 0U);
  EXPECT_EQ(pane.rowHolding(Prompt), report + 2);
  ASSERT_TRUE(pressKeyUntilEnd(pane));
  EXPECT_EQ(pane.status(), "53");
  expectSettingsRestored(pane);
}

TEST_F(TerminalRun, BreakDuringTheWalkStandsAfterTheProgressText) {
  // A sparse user base of zero bytes: each record is a user born in year 0,
  // and the walk takes long enough to be interrupted.
  // The read of record 20 waits until the break key has been typed.
  writeSparseFile(board_ / "users.dat", 2'700'000LL * 1567);
  TmuxPane pane(board_, {.before = "",
                         .redirections = "",
                         .after = "",
                         .environment = stallSettings(60000, 0, 20, releaseFile(board_))});
  ASSERT_TRUE(pane.start());
  ASSERT_TRUE(waitFor([&pane] { return pane.row(12).find("Processing User: 20 ") == 29; }, 60));
  ASSERT_TRUE(waitFor([this] { return stalled(board_); }, 30));
  pane.sendKeys("C-c");
  ASSERT_TRUE(waitFor([this] { return signalledDuringStall(board_); }, 30));
  releaseTheRun(board_);
  ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding(Prompt) != 0; }, 60)) << pane.row(12);
  const std::string row = pane.row(12);
  const std::string label = "Processing User: ";
  ASSERT_EQ(row.find(label), 29U) << row;
  // The digits of the last record number shown, a blank, then *Break*.
  std::size_t at = 29 + label.size();
  const std::size_t digits = row.find_first_not_of("0123456789", at);
  ASSERT_GT(digits, at) << row;
  EXPECT_EQ(row.substr(digits, 8), " *Break*") << row;
  EXPECT_EQ(row.substr(digits + 8), std::string(80 - digits - 8, ' ')) << row;
  EXPECT_EQ(pane.row(13), std::string(Prompt) + std::string(80 - Prompt.size(), ' '));
  EXPECT_FALSE(pane.ended());
  ASSERT_TRUE(pressKeyUntilEnd(pane));
  // The process ends by the break signal, as the calling shell sees it.
  EXPECT_EQ(pane.status(), "130");
}

// Three lines from before the run leave the terminal's cursor on row 4.
const std::vector<std::string> Earlier{"Earlier line one", "Earlier line two",
                                       "Earlier line three"};

std::string earlierEchoes() {
  std::string echoes;
  for (const std::string& line : Earlier) {
    echoes += "echo '" + line + "'\n";
  }
  return echoes;
}

TEST_F(TerminalRun, AnEarlyFailureLeavesTheCursorWhereTheReportEnded) {
  // The first counted call of a run is the open of ages.cfg, the second its
  // first read: stalled, so that the break key comes while it is read.
  enum class Early { Missing, ShortConfig, LongLine, BreakWhileRead };
  // After a failure standard error, here the terminal too, gets its line
  // last: what the failure concerns, after the message.
  const struct {
    Early early;
    const char* name;
    const char* report;
    const char* status;
    const char* concernAfterFolder;  // nullptr: no line on standard error
  } failures[] = {
      {Early::Missing, "missing ages.cfg", "File not found", "53", " (No such file or directory)"},
      {Early::ShortConfig, "13 lines", "Input past end of file", "62", " ends before line 14"},
      {Early::LongLine, "over-long line", "Illegal function call", "5",
       ", line 1, is longer than 32767 bytes"},
      {Early::BreakWhileRead, "break while read", "*Break*", "130", nullptr},
  };
  for (const auto& failure : failures) {
    for (const bool redirected : {false, true}) {
      SCOPED_TRACE(std::string(failure.name) + (redirected ? ", redirected" : ", on the terminal"));
      const TempDir board;
      if (failure.early == Early::ShortConfig) {
        const std::string text = ConfigLines{}.text();
        writeFile(board / "ages.cfg", text.substr(0, text.rfind("\r\n", text.size() - 3) + 2));
      } else if (failure.early == Early::LongLine) {
        ConfigLines lines;
        lines.boardName = std::string(40000, 'n');
        writeFile(board / "ages.cfg", lines.text());
      } else if (failure.early == Early::BreakWhileRead) {
        writeFile(board / "ages.cfg", ConfigLines{}.text());
      }
      TmuxPane pane(board, {.before = earlierEchoes(),
                            .redirections = redirected ? ">out.txt" : "",
                            .after = "echo 'The shell goes on'",
                            .environment = failure.early == Early::BreakWhileRead
                                               ? stallSettings(60000, 2, 0, releaseFile(board))
                                               : ""});
      ASSERT_TRUE(pane.start());
      if (failure.early == Early::BreakWhileRead) {
        ASSERT_TRUE(waitFor([&board] { return stalled(board); }, 30));
        pane.sendKeys("C-c");
        ASSERT_TRUE(waitFor([&board] { return signalledDuringStall(board); }, 30));
        releaseTheRun(board);
      }
      if (!redirected) {
        ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding(Prompt) != 0; }, 60));
        ASSERT_TRUE(pressKeyUntilEnd(pane));
      }
      ASSERT_TRUE(pane.waitForEnd(60));
      EXPECT_EQ(pane.status(), failure.status);
      ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding("The shell goes on") != 0; }, 30));
      // The rows from before the run stand as they were.
      for (std::size_t i = 0; i < Earlier.size(); ++i) {
        EXPECT_EQ(pane.row(static_cast<int>(i) + 1),
                  Earlier[i] + std::string(80 - Earlier[i].size(), ' '));
      }
      EXPECT_EQ(pane.rowHolding("Quimbrel"), 0);
      const int shell = pane.rowHolding("The shell goes on");
      // The line on standard error, and the rows it takes.
      std::string errorLine;
      if (failure.concernAfterFolder != nullptr) {
        errorLine = std::string("ages: ") + failure.report + ": ages.cfg in " + board.path() +
                    failure.concernAfterFolder;
      }
      const int errorRows = static_cast<int>((errorLine.size() + 79) / 80);
      const int errorRow = errorLine.empty() ? 0 : pane.rowHolding(errorLine.substr(0, 40));
      if (!errorLine.empty()) {
        EXPECT_EQ(pane.row(errorRow).substr(0, std::min<std::size_t>(80, errorLine.size())),
                  errorLine.substr(0, 80));
      }
      if (redirected) {
        // The terminal was sent nothing but the line on standard error: it
        // follows the earlier ones, then the shell's line, and the report is
        // in the file.
        if (!errorLine.empty()) {
          EXPECT_EQ(errorRow, static_cast<int>(Earlier.size()) + 1);
        }
        EXPECT_EQ(shell, static_cast<int>(Earlier.size()) + 1 + errorRows);
        EXPECT_NE(readFile(board / "out.txt").find(failure.report), std::string::npos);
      } else {
        // The line on standard error follows the prompt's line end, the
        // shell's line follows it.
        EXPECT_NE(pane.rowHolding(failure.report), 0);
        if (!errorLine.empty()) {
          EXPECT_EQ(errorRow, pane.rowHolding(Prompt) + 1);
        }
        EXPECT_EQ(shell, pane.rowHolding(Prompt) + 1 + errorRows);
      }
      expectSettingsRestored(pane);
    }
  }
}

TEST_F(TerminalRun, TheProgressTextIsShownBeforeAStalledReadOfItsRecord) {
  // 25 users: records 2 to 27, progress at 10 and 20.
  for (const int record : {10, 20}) {
    SCOPED_TRACE(record);
    const TempDir board;
    writeFile(board / "ages.cfg", ConfigLines{}.text());
    writeFile(board / "users.dat", userBase(years(25)));
    TmuxPane pane(board, {.before = "",
                          .redirections = "",
                          .after = "",
                          .environment = stallSettings(60000, 0, record, releaseFile(board))});
    ASSERT_TRUE(pane.start());
    const std::string shown = "Processing User: " + std::to_string(record) + " ";
    const std::string expected =
        std::string(29, ' ') + shown + std::string(80 - 29 - shown.size(), ' ');
    // Read while the record's read stalls, until the test lets it go on.
    ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding("Quimbrel") == 6; }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(pane.ended());
    EXPECT_EQ(pane.row(12), expected);
    EXPECT_EQ(pane.cursor(), (std::pair<int, int>{12, 30 + static_cast<int>(shown.size())}));
    releaseTheRun(board);
    ASSERT_TRUE(pane.waitForEnd(60));
    EXPECT_EQ(pane.status(), "0");
  }
}

TEST_F(TerminalRun, KeysTypedDuringTheRunDoNotStandOnTheScreen) {
  writeFile(board_ / "users.dat", userBase(years(25)));
  // The terminal echoes a line end even without echo (echonl) before the
  // run; the settings from before are those.
  TmuxPane pane(board_, {.before = "stty echonl\nstty -a > tty.before",
                         .redirections = "",
                         .after = "",
                         .environment = stallSettings(60000, 0, 20, releaseFile(board_))});
  ASSERT_TRUE(pane.start());
  ASSERT_TRUE(waitFor([&pane] { return pane.row(12).find("Processing User: 20") == 29; }, 30));
  EXPECT_FALSE(pane.ended());
  const std::string during = pane.ttySettings();
  EXPECT_TRUE(hasSetting(during, "-echo")) << during;
  EXPECT_TRUE(hasSetting(during, "-echonl")) << during;
  // Line editing and the break key stay as they were.
  EXPECT_TRUE(hasSetting(during, "icanon")) << during;
  EXPECT_TRUE(hasSetting(during, "isig")) << during;
  // A whole line, so that the terminal has taken it once it waits there.
  pane.sendKeys("typed");
  pane.sendKeys("Enter");
  ASSERT_TRUE(waitFor([&pane] { return pane.pendingInput() == 6; }, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pane.rowHolding("typed"), 0);
  // Nor does Enter move the cursor.
  EXPECT_EQ(pane.cursor(), (std::pair<int, int>{12, 50}));
  EXPECT_FALSE(pane.ended());
  releaseTheRun(board_);
  ASSERT_TRUE(pane.waitForEnd(60));
  EXPECT_EQ(pane.status(), "0");
  expectSettingsRestored(pane);
}

TEST_F(TerminalRun, SignalsThatEndTheProcessPutTheTerminalBackFirst) {
  std::vector<std::string> failing = years(3);
  failing.push_back("%1");
  const struct {
    int signal;
    bool atPrompt;  // else during a stalled read of the walk
  } cases[] = {
      {SIGQUIT, true},
      {SIGUSR1, true},
      {SIGUSR2, true},
      {SIGALRM, true},
      {SIGVTALRM, true},
      {SIGPROF, true},
      {SIGQUIT, false},
      {SIGUSR1, false},
      {SIGALRM, false},
      {SIGTERM, false},
      {SIGHUP, false},
      // The signals of a fault, sent by another process.
      {SIGABRT, true},
      {SIGSEGV, true},
      {SIGBUS, true},
      {SIGFPE, true},
      {SIGILL, true},
      {SIGTRAP, true},
      {SIGSYS, true},
      {SIGABRT, false},
      {SIGSEGV, false},
  };
  // A sanitizer built into the program would take the fault signals for
  // itself; here the program's own handling is what is looked at.
  const std::string ownHandlers =
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:"
      "handle_sigill=0:handle_sigtrap=0 ";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(::strsignal(c.signal)) +
                 (c.atPrompt ? " at the prompt" : " in the walk"));
    const TempDir board;
    writeFile(board / "ages.cfg", ConfigLines{}.text());
    writeFile(board / "users.dat", userBase(c.atPrompt ? failing : years(25)));
    TmuxPane pane(board, {.before = "ulimit -c 0",
                          .redirections = "",
                          .after = "",
                          .environment =
                              ownHandlers +
                              (c.atPrompt ? "" : stallSettings(60000, 0, 20, releaseFile(board)))});
    ASSERT_TRUE(pane.start());
    if (c.atPrompt) {
      ASSERT_TRUE(
          waitFor([&pane] { return pane.rowHolding(Prompt) != 0 && atThePrompt(pane); }, 60));
    } else {
      ASSERT_TRUE(waitFor([&pane] { return hasSetting(pane.ttySettings(), "-echo"); }, 60));
    }
    const int pid = pane.programPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, c.signal), 0);
    // A break signal is taken once the stalled read is over.
    releaseTheRun(board);
    ASSERT_TRUE(pane.waitForEnd(30));
    EXPECT_EQ(pane.status(), std::to_string(128 + c.signal));
    expectSettingsRestored(pane);
  }
}

TEST_F(TerminalRun, OneKeyPressAtThePromptIsTakenWhole) {
  std::vector<std::string> failing = years(3);
  failing.push_back("%1");
  // What the shell finds waiting on the terminal after the run, in hex.
  const std::string after =
      "read -r -t 1 -n 100 left\n"
      "echo \"Left over: [$(printf '%s' \"$left\" | od -An -tx1 | tr -d ' \\n')]\"";
  const struct {
    const char* name;
    // tmux send-keys arguments, each group sent 30 ms after the one before.
    std::vector<std::vector<std::string>> groups;
    const char* leftOver;  // the bytes that are not part of the key
  } keys[] = {
      {"arrow key", {{"Up"}}, ""},
      {"function key", {{"F5"}}, ""},
      {"UTF-8 letter", {{"-l", "\xc3\xa9"}}, ""},
      {"Escape key alone", {{"-H", "1b"}}, ""},
      {"Alt with a letter", {{"-H", "1b", "78"}}, ""},
      {"arrow key, then a letter", {{"-H", "1b", "5b", "41", "7a"}}, "7a"},
      {"UTF-8 letter, then a letter", {{"-H", "c3", "a9", "7a"}}, "7a"},
      {"function key, then a letter", {{"-H", "1b", "5b", "31", "35", "7e", "7a"}}, "7a"},
      // The bytes of one key arriving apart.
      {"arrow key after its Escape", {{"-H", "1b"}, {"-H", "5b", "41"}}, ""},
      {"arrow key after its introducer", {{"-H", "1b", "5b"}, {"-H", "41"}}, ""},
      {"application arrow key split", {{"-H", "1b", "4f"}, {"-H", "41"}}, ""},
      {"function key split in its parameters",
       {{"-H", "1b", "5b", "31"}, {"-H", "35"}, {"-H", "7e"}},
       ""},
      {"console function key split", {{"-H", "1b", "5b", "5b"}, {"-H", "41"}}, ""},
      {"UTF-8 letter split", {{"-H", "e2"}, {"-H", "82"}, {"-H", "ac"}}, ""},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    const TempDir board;
    writeFile(board / "ages.cfg", ConfigLines{}.text());
    writeFile(board / "users.dat", userBase(failing));
    TmuxPane pane(board, {.before = "", .redirections = "", .after = after, .environment = ""});
    ASSERT_TRUE(pane.start());
    ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding(Prompt) != 0 && atThePrompt(pane); }, 60));
    // Well within the wait for a key's next byte, so that a busy machine
    // never makes two keys of one.
    pane.sendKeyGroupsApart(key.groups, 0.03);
    ASSERT_TRUE(pane.waitForEnd(30));
    EXPECT_EQ(pane.status(), "13");
    ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding("Left over:") != 0; }, 30));
    const std::string expected = std::string("Left over: [") + key.leftOver + "]";
    EXPECT_NE(pane.rowHolding(expected), 0) << pane.row(pane.rowHolding("Left over:"));
  }
}

TEST_F(TerminalRun, ABackgroundJobLeavesTheTerminalAlone) {
  const struct {
    const char* name;
    const char* before;        // after the earlier lines
    const char* redirections;  // the job and the wait for it
    bool fails;                // a type mismatch in the walk
    const char* status;
    const char* chart = "AGES.ANS";  // line 3 of ages.cfg
    const char* report = "";         // the end of the log, when the run fails
  } jobs[] = {
      // With tostop, a write to the terminal would stop the job.
      {"redirected, tostop", "set -m\nstty tostop", ">log 2>&1 </dev/null & wait $!", false, "0"},
      {"chart on the terminal, tostop", "set -m\nstty tostop", ">log 2>&1 </dev/null & wait $!",
       false, "68", "CON", "Device unavailable in line 10 of module AGES     at address "},
      // Standard output is the terminal: the report stands there, but no
      // prompt waits for a key and the settings are not touched.
      {"on the terminal, failing", "set -m", "& wait $!", true, "13"},
      // The terminal as the chart is refused to a background job, as to a
      // run that has no terminal.
      {"chart on the terminal", "set -m", ">log 2>&1 </dev/null & wait $!", false, "68",
       "con:", "Device unavailable in line 10 of module AGES     at address "},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.name);
    const TempDir board;
    ConfigLines config;
    config.chartPath = job.chart;
    writeFile(board / "ages.cfg", config.text());
    std::vector<std::string> list = years(25);
    if (job.fails) {
      list.push_back("%1");
    }
    writeFile(board / "users.dat", userBase(list));
    // A shell without a terminal of its own starts its background jobs
    // with the terminal's stop signals ignored; an interactive shell starts
    // them with the default action, which stops the job.
    TmuxPane pane(board, {.before = earlierEchoes() + job.before,
                          .redirections = job.redirections,
                          .after = "stty -tostop\necho 'The shell goes on'",
                          .environment = "env --default-signal=TTOU,TTIN"});
    ASSERT_TRUE(pane.start());
    ASSERT_TRUE(pane.waitForEnd(60));
    EXPECT_EQ(pane.status(), job.status);
    ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding("The shell goes on") != 0; }, 30));
    EXPECT_EQ(pane.rowHolding(Prompt), 0);
    if (job.fails) {
      EXPECT_NE(pane.rowHolding("Type mismatch"), 0);
    } else {
      for (std::size_t i = 0; i < Earlier.size(); ++i) {
        EXPECT_EQ(pane.row(static_cast<int>(i) + 1),
                  Earlier[i] + std::string(80 - Earlier[i].size(), ' '));
      }
      EXPECT_EQ(pane.rowHolding("Quimbrel"), 0);
      EXPECT_EQ(pane.rowHolding("The shell goes on"), static_cast<int>(Earlier.size()) + 1);
      const std::string log = readFile(board / "log");
      EXPECT_EQ(log.find(Banner1), 0U);
      EXPECT_NE(log.find(job.report), std::string::npos) << log;
    }
    expectSettingsRestored(pane);
  }
}

TEST_F(TerminalRun, CtrlZDuringTheWalkGivesTheTerminalBackAndFgPaintsTheScreenAgain) {
  for (const std::string& shell : jobControlShells()) {
    SCOPED_TRACE(shell);
    const TempDir board;
    writeLongWalkBoard(board);
    TmuxPane pane(board, guardedLongWalk());
    ASSERT_TRUE(pane.startInShell(shell));
    ASSERT_TRUE(waitFor(
        [&pane] { return showsTheWalk(pane.rows()) && hasSetting(pane.ttySettings(), "-echo"); },
        60));
    const int pid = pane.programPid();
    ASSERT_GT(pid, 0);
    pane.sendKeys("C-z");
    ASSERT_TRUE(waitFor([pid] { return processState(pid) == 'T'; }, 30));
    // While the run is stopped the shell has the terminal as it was before.
    ASSERT_TRUE(recordSettings(pane, board, "tty.stopped"));
    EXPECT_EQ(readFile(board / "tty.stopped"), pane.ttySettingsBefore());
    ASSERT_FALSE(showsTheWalk(pane.rows()));
    pane.typeLine("fg");
    // The whole screen again, with none of the shell's lines.
    EXPECT_TRUE(waitFor([&pane] { return showsTheWalk(pane.rows()); }, 30)) << shown(pane.rows());
    EXPECT_EQ(pane.cursor().first, 12);
    // The run's own mode again: keys typed now do not stand on the screen.
    EXPECT_TRUE(hasSetting(pane.ttySettings(), "-echo")) << pane.ttySettings();
    // A second stop gives the terminal back the same way, and so does fg.
    pane.sendKeys("C-z");
    ASSERT_TRUE(waitFor([pid] { return processState(pid) == 'T'; }, 30));
    ASSERT_TRUE(recordSettings(pane, board, "tty.stopped.again"));
    EXPECT_EQ(readFile(board / "tty.stopped.again"), pane.ttySettingsBefore());
    pane.typeLine("fg");
    EXPECT_TRUE(waitFor([&pane] { return showsTheWalk(pane.rows()); }, 30)) << shown(pane.rows());
    EXPECT_TRUE(hasSetting(pane.ttySettings(), "-echo")) << pane.ttySettings();
    pane.sendKeys("typed");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(pane.rowHolding("typed"), 0) << shown(pane.rows());
    EXPECT_TRUE(showsTheWalk(pane.rows())) << shown(pane.rows());
    EXPECT_NE(processState(pid), 'T');
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(pane.waitForEnd(30));
    EXPECT_EQ(pane.status(), std::to_string(128 + SIGTERM));
    expectSettingsRestored(pane);
  }
}

TEST_F(TerminalRun, AStopAtTheKeyPromptGivesTheTerminalBackAndFgAsksAgain) {
  std::vector<std::string> failing = years(14);
  failing.push_back("%1");  // record 16: the report on row 13, the prompt on row 15
  struct Case {
    std::string shell;
    bool bgFirst;  // sent on with bg before fg brings it to the front
  };
  std::vector<Case> cases;
  for (const std::string& shell : jobControlShells()) {
    cases.push_back({shell, false});
  }
  cases.push_back({"bash", true});
  for (const auto& [shell, bgFirst] : cases) {
    SCOPED_TRACE(shell + (bgFirst ? ", bg first" : ""));
    const TempDir board;
    writeFile(board / "ages.cfg", ConfigLines{}.text());
    writeFile(board / "users.dat", userBase(failing));
    TmuxPane pane(board);
    ASSERT_TRUE(pane.startInShell(shell));
    ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding(Prompt) != 0 && atThePrompt(pane); }, 60));
    const std::vector<std::string> asked = pane.rows();
    const std::pair<int, int> cursor = pane.cursor();
    ASSERT_EQ(pane.rowHolding(Prompt), 15) << shown(asked);
    const int pid = pane.programPid();
    ASSERT_GT(pid, 0);
    // Ctrl+Z is a key at the prompt: the stop comes from another program,
    // to the whole job as the shell's own kill would send it.
    ASSERT_EQ(::kill(-::getpgid(pid), SIGTSTP), 0);
    ASSERT_TRUE(waitFor([pid] { return processState(pid) == 'T'; }, 30));
    ASSERT_TRUE(recordSettings(pane, board, "tty.stopped"));
    EXPECT_EQ(readFile(board / "tty.stopped"), pane.ttySettingsBefore());
    if (bgFirst) {
      // In the background the prompt waits without reading the terminal.
      pane.typeLine("bg");
      ASSERT_TRUE(waitFor([pid] { return processState(pid) != 'T'; }, 30));
      ASSERT_TRUE(recordSettings(pane, board, "tty.behind"));
      EXPECT_EQ(readFile(board / "tty.behind"), pane.ttySettingsBefore());
    }
    pane.typeLine("fg");
    // The screen as it was, the report and the prompt with it, and one key
    // without Enter answers again.
    EXPECT_TRUE(waitFor([&pane, &asked] { return pane.rows() == asked && atThePrompt(pane); }, 30))
        << shown(pane.rows()) << pane.ttySettings();
    EXPECT_EQ(pane.cursor(), cursor);
    ASSERT_TRUE(pressKeyUntilEnd(pane));
    EXPECT_EQ(pane.status(), "13");
    expectSettingsRestored(pane);
  }
}

TEST_F(TerminalRun, ResumedWithBgTheRunLeavesTheTerminalToTheJobInFront) {
  // The long walk, then a record whose year fails the type check; the read
  // of record 20 stalls, so that the stop and bg come before the walk goes
  // on.
  {
    writeSparseFile(board_ / "users.dat", (LongWalkRecords + 1) * 1567);
    const std::string failing = userRecord("%1");
    const int fd = ::open((board_ / "users.dat").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, failing.data(), failing.size(), (LongWalkRecords + 1) * 1567),
              static_cast<ssize_t>(failing.size()));
    ::close(fd);
  }
  TmuxPane pane(board_, {.before = "",
                         .redirections = "",
                         .after = "",
                         .environment = stallSettings(60000, 0, 20, releaseFile(board_))});
  ASSERT_TRUE(pane.startInShell("bash"));
  ASSERT_TRUE(waitFor(
      [&pane] {
        return pane.row(12).find("Processing User: 20 ") == 29 &&
               hasSetting(pane.ttySettings(), "-echo");
      },
      60));
  const int pid = pane.programPid();
  ASSERT_GT(pid, 0);
  pane.sendKeys("C-z");
  ASSERT_TRUE(waitFor([pid] { return processState(pid) == 'T'; }, 30));
  pane.typeLine("bg");
  ASSERT_TRUE(waitFor([pid] { return processState(pid) != 'T'; }, 30));
  // A program in front with settings of its own, which waits until the run
  // has ended, records the settings again, and then keeps the terminal.
  pane.typeLine(
      "stty -icanon -echo; stty -a > tty.part && mv tty.part tty.set; "
      "until [ -e status ]; do sleep 0.1; done; stty -a > tty.part && mv tty.part tty.after; "
      "exec sleep 600");
  ASSERT_TRUE(waitFor([this] { return fileExists(board_ / "tty.set"); }, 30));
  // The walk goes on in the background once the stall is over, and paints
  // nothing.
  const long long stalledAt = bytesRead(pid);
  releaseTheRun(board_);
  ASSERT_TRUE(waitFor([pid, stalledAt] { return bytesRead(pid) > stalledAt + 1'000'000; }, 30));
  const long long readBefore = bytesRead(pid);
  const std::vector<std::string> first = pane.rows();
  const std::pair<int, int> cursor = pane.cursor();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::vector<std::string> second = pane.rows();
  EXPECT_GT(bytesRead(pid), readBefore);
  EXPECT_EQ(shown(first), shown(second));
  ASSERT_TRUE(waitFor([this] { return fileExists(board_ / "tty.after"); }, 60));
  EXPECT_EQ(pane.status(), "13");
  // The end of the run left the settings of the program in front alone.
  EXPECT_EQ(readFile(board_ / "tty.after"), readFile(board_ / "tty.set"));
  // The report is the run's only output in the background, as its text
  // alone: it follows the line end it begins with from where the shell's
  // cursor was, and nothing else on the screen changed.
  ASSERT_TRUE(waitFor([&pane] { return pane.rowHolding("Type mismatch") != 0; }, 30));
  const std::vector<std::string> after = pane.rows();
  const int reportRow = pane.rowHolding("Type mismatch");
  EXPECT_EQ(reportRow, cursor.first + 1) << shown(after);
  EXPECT_TRUE(after[static_cast<std::size_t>(reportRow - 1)].starts_with(
      "Type mismatch in line 50 of module AGES     at address "))
      << shown(after);
  // Standard error is the terminal too: the failure's own line follows the
  // report, from the next row on, over as many rows as it needs.
  const int errorRow = reportRow + 1;
  EXPECT_TRUE(
      after[static_cast<std::size_t>(errorRow - 1)].starts_with("ages: Type mismatch: record "))
      << shown(after);
  int errorEnd = errorRow;
  while (errorEnd < static_cast<int>(after.size()) &&
         after[static_cast<std::size_t>(errorEnd - 1)].find("%1\"") == std::string::npos) {
    ++errorEnd;
  }
  for (std::size_t row = 0; row < after.size(); ++row) {
    const int shownRow = static_cast<int>(row) + 1;
    if (shownRow < reportRow || shownRow > errorEnd) {
      EXPECT_EQ(after[row], second[row]) << "row " << shownRow;
    }
  }
  EXPECT_EQ(pane.rowHolding(Prompt), 0);
}

TEST_F(TerminalRun, BroughtToTheFrontByFgTheRunPaintsInItsOwnMode) {
  // A shell's fg continues a stopped job; a job that runs in the background
  // it brings to the front without any signal.
  enum class Start { InTheBackground, StoppedThenBg };
  for (const Start start : {Start::InTheBackground, Start::StoppedThenBg}) {
    SCOPED_TRACE(start == Start::InTheBackground ? "started in the background"
                                                 : "stopped, then bg");
    const TempDir board;
    writeLongWalkBoard(board);
    // Started in the background, the read of record 20 stalls with the job
    // still there.
    TmuxPane pane(board, start == Start::InTheBackground
                             ? PaneScript{.before = "",
                                          .redirections = "",
                                          .after = "",
                                          .environment = stallSettings(3000, 0, 20)}
                             : guardedLongWalk());
    if (start == Start::InTheBackground) {
      ASSERT_TRUE(pane.startInShell("bash", "&"));
      ASSERT_TRUE(waitFor([&pane] { return pane.programPid() != 0; }, 30));
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      // The walk has begun, and nothing of the screen is on the terminal.
      EXPECT_GT(bytesRead(pane.programPid()), 0);
      EXPECT_EQ(pane.rowHolding("Quimbrel"), 0) << shown(pane.rows());
      EXPECT_EQ(pane.rowHolding("Processing User:"), 0) << shown(pane.rows());
    } else {
      ASSERT_TRUE(pane.startInShell("bash"));
      ASSERT_TRUE(waitFor(
          [&pane] { return showsTheWalk(pane.rows()) && hasSetting(pane.ttySettings(), "-echo"); },
          60));
      const int pid = pane.programPid();
      pane.sendKeys("C-z");
      ASSERT_TRUE(waitFor([pid] { return processState(pid) == 'T'; }, 30));
      pane.typeLine("bg");
      // Well on in the background before it is brought to the front.
      const long long before = bytesRead(pid);
      ASSERT_TRUE(waitFor([pid, before] { return bytesRead(pid) > before + 1'000'000; }, 30));
    }
    const int pid = pane.programPid();
    ASSERT_GT(pid, 0);
    pane.typeLine("fg");
    EXPECT_TRUE(waitFor([&pane] { return showsTheWalk(pane.rows()); }, 30)) << shown(pane.rows());
    EXPECT_TRUE(hasSetting(pane.ttySettings(), "-echo")) << pane.ttySettings();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(pane.waitForEnd(30));
    EXPECT_EQ(pane.status(), std::to_string(128 + SIGTERM));
    // The settings the run found when it first changed them: the shell's
    // for its commands (a record the script took in the background would
    // hold the shell's own while it reads its next line).
    EXPECT_EQ(pane.ttySettings(), readFile(board / "tty.shell"));
  }
}

TEST_F(TerminalRun, AResizedTerminalIsPaintedAgainFromTheModel) {
  // Made larger, or so small that the progress text no longer fits (the
  // terminal then folds its rows), and then 80 × 25 again, during the walk.
  const struct {
    int columns;
    int rows;
  } sizes[] = {{100, 30}, {40, 10}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    const TempDir board;
    writeLongWalkBoard(board);
    TmuxPane pane(board, guardedLongWalk());
    ASSERT_TRUE(pane.start());
    ASSERT_TRUE(waitFor([&pane] { return showsTheWalk(pane.rows()); }, 60));
    pane.resize(size.columns, size.rows);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pane.resize(80, 25);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Painted again at the next progress text: the whole of it on row 12.
    EXPECT_TRUE(showsTheWalk(pane.rows())) << shown(pane.rows());
    EXPECT_EQ(pane.cursor().first, 12);
    EXPECT_FALSE(pane.ended());
    const int pid = pane.programPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(pane.waitForEnd(30));
    EXPECT_EQ(pane.status(), std::to_string(128 + SIGTERM));
  }
}

TEST(RedirectedRun, FortyEightUsersGiveFiveProgressItemsOnOneLine) {
  // 48 users: records 2 to 49, the short read of record 50, progress 10 to 50.
  TempDir board;
  writeFile(board / "ages.cfg", ConfigLines{}.text());
  writeFile(board / "users.dat", userBase(years(48)));
  const RunResult result = runAgesBinary(board.path());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, std::string(Banner1) + "\r\n" + std::string(Banner2) + "\r\n" +
                               "Processing User: 10 Processing User: 20 Processing User: 30 "
                               "Processing User: 40 \r\nProcessing User: 50 ");
}

TEST(RedirectedRun, StandardOutputGetsTheExactBytesOfALongWalk) {
  // 1200 users: progress 10 to 1200, with line ends inside items' pairs.
  TempDir board;
  writeFile(board / "ages.cfg", ConfigLines{}.text());
  writeFile(board / "users.dat", userBase(years(1200)));
  const RunResult result = runAgesBinary(board.path());
  EXPECT_EQ(result.exitStatus, 0);
  const std::string expected = redirectedWalkBytes(1200);
  EXPECT_EQ(result.output.size(), expected.size());
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
  // Every line of items stays within 80 columns, and the item after it
  // would not have fitted.
  std::size_t lines = 0;
  for (std::size_t start = result.output.find("Processing");;) {
    const std::size_t end = result.output.find("\r\n", start);
    if (end == std::string::npos) {
      break;
    }
    const std::size_t next = end + 2;
    const std::size_t nextItem = result.output.compare(next, 16, "Processing User:") == 0
                                     ? 16
                                     : result.output.find("Processing", next) - next;
    EXPECT_LE(end - start, 80U);
    EXPECT_GT(end - start + nextItem, 80U);
    start = next;
    ++lines;
  }
  EXPECT_GT(lines, 10U);
}

}  // namespace
}  // namespace ages::test
