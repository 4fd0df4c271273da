// Whole runs for the configuration, the failure report, the exit status and
// the break requests: in this process on the memory system, and of the real
// binary for the report bytes and status of a failure, closed standard
// streams and break signals.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "run/ConsoleScreen.h"

namespace ages::test {
namespace {

bool matches(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

TEST(SpineRunTest, MissingConfigurationReportsFileNotFoundAndTouchesNothing) {
  TempDir board;
  const RunResult run = runAgesBinary(board.path());
  EXPECT_TRUE(std::regex_match(run.output, std::regex(reportPattern("File not found", ""))))
      << run.output;
  EXPECT_EQ(run.exitStatus, 53);
  EXPECT_EQ(run.errors,
            "ages: File not found: ages.cfg in " + board.path() + " (No such file or directory)\n");
  EXPECT_TRUE(listDirectory(board.path()).empty());

  MemorySystem system;
  system.makeFolder("/board");
  system.changeWorkingFolder("/board");
  const RunResult inProcess = runInProcess(system);
  EXPECT_EQ(inProcess.exitStatus, 53);
  EXPECT_TRUE(std::regex_match(inProcess.output, std::regex(reportPattern("File not found", ""))))
      << inProcess.output;
  EXPECT_EQ(inProcess.errors,
            "ages: File not found: ages.cfg in /board (No such file or directory)\n");
  EXPECT_TRUE(system.namesIn("/board").empty());
  EXPECT_EQ(system.openDescriptors(), 0U);
}

TEST(SpineRunTest, UnreadableConfigurationsEndWithTheirReport) {
  struct Case {
    const char* name;
    int exitStatus;
    const char* message;
  };
  const Case cases[] = {
      {"thirteen lines", 62, "Input past end of file"},
      {"a directory", 75, "Path/File access error"},
      {"Ctrl-Z before line 14", 62, "Input past end of file"},
      {"a line of 100,000 bytes", 5, "Illegal function call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBoard board;
    MemorySystem& system = board.system;
    const std::string name = c.name;
    if (name == "thirteen lines") {
      std::string text = ConfigLines{}.text();
      text.resize(text.rfind("7\r\n"));  // drop line 14
      system.writeFile("ages.cfg", text);
    } else if (name == "a directory") {
      // A board whose ages.cfg is a folder.
      system.makeFolder("folder/ages.cfg");
      system.changeWorkingFolder("folder");
    } else if (name == "Ctrl-Z before line 14") {
      std::string text = ConfigLines{}.text();
      text.insert(text.rfind("7\r\n"), "\x1a");
      system.writeFile("ages.cfg", text);
    } else {
      ConfigLines lines;
      lines.boardName = std::string(100000, 'N');
      system.writeFile("ages.cfg", lines.text());
    }
    const std::vector<std::string> namesBefore = system.namesIn(".");
    const RunResult run = board.run();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(matches(run.output, "^" + reportPattern(c.message, AnyLine))) << run.output;
    // Nothing is created on a failure while the configuration is read.
    EXPECT_EQ(system.namesIn("."), namesBefore);
    EXPECT_FALSE(system.exists("AGES.ANS"));
    EXPECT_FALSE(system.exists("users.dat"));
  }
}

// Runs a board whose ages.cfg is the given bytes over a fixed user base and
// returns standard output and the chart.
struct BoardRun {
  RunResult run;
  std::string chart;
};

BoardRun runBoard(const std::string& configText) {
  MemoryBoard board({}, userBase({"70", "80", "99", "01"}));
  board.system.writeFile("ages.cfg", configText);
  BoardRun result;
  result.run = board.run();
  result.chart = board.chart();
  return result;
}

TEST(SpineRunTest, LineEndsOfEveryKindReadAsTheSameFourteenSettings) {
  ConfigLines lines;
  lines.boardName = "Night Owl   ; the board";
  lines.chartPath = "AGES.ANS ; chart";
  const BoardRun crlf = runBoard(lines.text("\r\n"));
  ASSERT_EQ(crlf.run.exitStatus, 0) << crlf.run.output;
  ASSERT_FALSE(crlf.chart.empty());
  EXPECT_NE(crlf.chart.find("Night Owl User Age Profile"), std::string::npos);
  for (const char* lineEnd : {"\r", "\n"}) {
    SCOPED_TRACE(lineEnd[0] == '\r' ? "CR" : "LF");
    const BoardRun other = runBoard(lines.text(lineEnd));
    EXPECT_EQ(other.run.exitStatus, 0) << other.run.output;
    EXPECT_EQ(other.run.output, crlf.run.output);
    EXPECT_EQ(other.chart, crlf.chart);
  }
  // A Ctrl-Z right after line 14 ends the file harmlessly; NUL bytes are dropped.
  const BoardRun ctrlZ = runBoard(lines.text() + "\x1a" + "more");
  EXPECT_EQ(ctrlZ.chart, crlf.chart);
  ConfigLines withNul = lines;
  withNul.boardName = std::string("Night") + '\0' + " Owl" + '\0';
  const BoardRun nul = runBoard(withNul.text());
  EXPECT_EQ(nul.run.exitStatus, 0) << nul.run.output;
  EXPECT_EQ(nul.chart, crlf.chart);
}

// A failed run waits for a key only when both standard input and standard
// output are terminals; redirected either way, it never waits.
TEST(SpineRunTest, RedirectedRunNeverWaitsForAKey) {
  const struct {
    bool inputIsTerminal;
    bool outputIsTerminal;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputIsTerminal) + std::to_string(c.outputIsTerminal));
    MemoryBoard board({}, userBase({"%1"}));
    board.system.setStandardStreamsAreTerminals(c.inputIsTerminal, c.outputIsTerminal);
    const RunResult run = board.run();
    EXPECT_EQ(run.exitStatus, 13);
    const bool prompts = c.inputIsTerminal && c.outputIsTerminal;
    EXPECT_EQ(board.system.keysAwaited(), prompts ? 1 : 0);
    EXPECT_EQ(run.output.find("Hit any key") != std::string::npos, prompts);
  }
}

TEST(SpineRunTest, ClosedStandardStreamsNeverLendTheirPlaceToAFile) {
  // Started with standard input and output closed, the run's own files would
  // take descriptors 0 and 1, and the progress texts and the report would
  // land in the chart.
  const std::vector<std::string> years(30, "70");
  std::vector<std::string> failing = years;
  failing.push_back("%1");
  const std::string oldChart = "the previous bulletin\r\n";
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed run" : "complete run");
    TempDir open;
    TempDir closed;
    for (const TempDir* board : {&open, &closed}) {
      writeFile(*board / "ages.cfg", ConfigLines{}.text());
      writeFile(*board / "users.dat", userBase(fails ? failing : years));
      writeFile(*board / "AGES.ANS", oldChart);
    }
    const RunResult usual = runAgesBinary(open.path());
    RunOptions options;
    options.closeStandardStreams = true;
    const RunResult run = runAgesBinary(closed.path(), options);
    EXPECT_EQ(run.exitStatus, usual.exitStatus);
    EXPECT_EQ(usual.exitStatus, fails ? 13 : 0);
    EXPECT_EQ(readFile(closed / "AGES.ANS"), readFile(open / "AGES.ANS"));
    EXPECT_EQ(readFile(closed / "users.dat"), readFile(open / "users.dat"));
  }
}

TEST(SpineRunTest, BreakRequestsEndTheRunByTheirOwnSignal) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir board;
    const std::string oldChart = "the previous bulletin\r\n";
    writeFile(board / "ages.cfg", ConfigLines{}.text());
    writeFile(board / "AGES.ANS", oldChart);
    // A large user base of zero bytes: every record is a user at today's year.
    writeSparseFile(board / "users.dat", 1567LL * 2'000'000);
    RunningAges child = startAges(board.path());
    std::string output;
    ASSERT_TRUE(readUntil(child, output, "Processing User: 10 "));
    ASSERT_EQ(::kill(child.pid, sig), 0);
    const RunResult run = finishAges(child, output);
    EXPECT_EQ(run.signal, sig);
    ASSERT_GE(run.output.size(), 7U);
    EXPECT_EQ(run.output.substr(run.output.size() - 7), "*Break*");
    // A line end may stand between the label and the number (column 80).
    EXPECT_TRUE(matches(run.output, "Processing User:(\r\n)? [0-9]+ \\*Break\\*$"))
        << run.output.substr(run.output.size() > 200 ? run.output.size() - 200 : 0);
    EXPECT_EQ(readFile(board / "AGES.ANS"), oldChart);
  }
}

// On a terminal the report follows the screen brought up to date: the
// cursor is sent again, to where the screen's model holds it after the
// progress text, just before the report's first byte.
TEST(SpineRunTest, OnATerminalTheReportStartsAtTheCursorSentAgain) {
  // The screen as the run leaves it: cleared, the banner, the progress text
  // of record 10.
  MemorySystem modelSystem;
  modelSystem.setStandardStreamsAreTerminals(false, true);
  ConsoleScreen model(modelSystem, ConsoleScreen::detect(modelSystem));
  model.clear();
  model.showBanner();
  model.showProgress(10.0F);
  const std::string cursor = "\x1b[" + std::to_string(model.cursorRow()) + ";" +
                             std::to_string(model.cursorColumn()) + "H";
  const struct {
    const char* name;
    std::vector<std::string> years;  // of the users
    bool breakAfterTheProgressText;
    std::string report;  // where the report starts
  } cases[] = {
      {"a break", std::vector<std::string>(20, "70"), true, "*Break*"},
      {"record 12 holds no year",
       {"70", "70", "70", "70", "70", "70", "70", "70", "70", "70", "%1"},
       false,
       "\r\nType mismatch in line 50 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBoard board(ConfigLines{}, userBase(c.years));
    board.system.setStandardStreamsAreTerminals(false, true);
    if (c.breakAfterTheProgressText) {
      board.system.requestBreakWhenOutputHolds(" 10 ", SIGTERM);
    }
    const RunResult run = board.run();
    EXPECT_NE(run.exitStatus + run.signal, 0);
    const std::size_t report = run.output.rfind(c.report);
    ASSERT_NE(report, std::string::npos) << tailOf(run.output);
    ASSERT_GE(report, cursor.size());
    EXPECT_EQ(run.output.substr(report - cursor.size(), cursor.size()), cursor)
        << tailOf(run.output);
  }
}

}  // namespace
}  // namespace ages::test
