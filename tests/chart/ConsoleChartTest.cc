// A chart sent to the console device (CON, the terminal): each write as it
// is formed, its code page 437 glyphs in UTF-8 where the terminal takes
// UTF-8, and after the chart one rendition that puts every attribute back
// to normal. A chart file and every other device get the bytes as they are.

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "harness/Cp437Oracle.h"
#include "harness/FaultySystem.h"
#include "harness/MemoryBoard.h"
#include "run/RunSequence.h"

namespace ages::test {
namespace {

constexpr std::string_view NormalRendition = "\x1b[0m";

// 57 users aged 25 and 12 aged 30 on the memory system's day in 2025.
std::string twoColumnUsers() {
  std::vector<std::string> years(57, "00");
  years.insert(years.end(), 12, "95");
  return userBase(years);
}

std::string joined(const std::vector<std::string>& writes) {
  std::string all;
  for (const std::string& write : writes) {
    all += write;
  }
  return all;
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A run on a terminal, which takes UTF-8 or not. The screen goes to
// standard output, which is that terminal, so what the terminal's own
// device is sent is the chart alone.
void onTheTerminal(MemorySystem& system, bool utf8) {
  system.setStandardStreamsAreTerminals(false, true);
  system.setControllingTerminal(true);
  system.setTerminalTakesUtf8(utf8);
}

struct ConsoleRun {
  RunResult result;
  std::vector<std::string> terminalWrites;
  std::string chartFile;  // AGES.ANS, when the chart went there
};

ConsoleRun runOnTerminal(const ConfigLines& lines, const std::string& users, bool utf8) {
  MemoryBoard board(lines, users);
  onTheTerminal(board.system, utf8);
  ConsoleRun run;
  run.result = board.run();
  run.terminalWrites = board.system.takeWrites(MemorySystem::Stream::Terminal);
  run.chartFile = board.chart();
  return run;
}

ConfigLines consoleLines(std::string boardName = "Night Owl") {
  ConfigLines lines;
  lines.boardName = std::move(boardName);
  lines.chartPath = "CON";
  return lines;
}

// The chart of two columns on the console: as the chart file's bytes on a
// terminal without UTF-8, as the converter's UTF-8 of them on one with it,
// write for write, then the normal rendition once.
TEST(ConsoleChartTest, TheTerminalShowsTheChartsGlyphsAndEndsInTheNormalRendition) {
  const std::array<std::string, 128> oracle = upperGlyphsByConverter();
  const ConsoleRun plain = runOnTerminal(consoleLines(), twoColumnUsers(), false);
  const ConsoleRun utf8 = runOnTerminal(consoleLines(), twoColumnUsers(), true);
  for (const ConsoleRun* run : {&plain, &utf8}) {
    SCOPED_TRACE(run == &plain ? "code page 437" : "UTF-8");
    EXPECT_EQ(run->result.exitStatus, 0);
    EXPECT_EQ(run->result.errors, "");
    ASSERT_FALSE(run->terminalWrites.empty());
    EXPECT_EQ(run->terminalWrites.back(), NormalRendition);
    EXPECT_EQ(occurrences(joined(run->terminalWrites), NormalRendition),
              occurrences(expectedChart(ChartSettings{}, TwoColumns), NormalRendition) + 1);
  }
  // Each write of the chart is one call of its own: the erase, 18 labels
  // and the five texts after their colours, three per block, the final
  // cursor; then the rendition.
  EXPECT_EQ(plain.terminalWrites.size(), 1 + 2 * 18 + 2 * 5 + 3 * 69 + 1 + 1U);
  EXPECT_EQ(joined(plain.terminalWrites),
            expectedChart(ChartSettings{}, TwoColumns) + std::string(NormalRendition));
  ASSERT_EQ(utf8.terminalWrites.size(), plain.terminalWrites.size());
  // A glyph is never split between two writes: each write is the UTF-8 of
  // the same write in code page 437.
  for (std::size_t i = 0; i < plain.terminalWrites.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "write " << i + 1);
    EXPECT_EQ(utf8.terminalWrites[i], translatedBy(oracle, plain.terminalWrites[i]));
  }
  EXPECT_EQ(occurrences(joined(utf8.terminalWrites), "▓"), 69U);
  EXPECT_EQ(occurrences(joined(utf8.terminalWrites), "\xb2"), 0U);
}

// A board's name in code page 437 reaches the UTF-8 terminal as its
// letters; the limit on a write's length stays that of the code page 437
// text, which the UTF-8 of a long title passes.
TEST(ConsoleChartTest, TheTitleIsShownInItsOwnLetters) {
  const std::array<std::string, 128> oracle = upperGlyphsByConverter();
  // The title's write: ESC "[1;", a column of five digits for so long a
  // title, "H", the board's name and " User Age Profile".
  constexpr std::size_t LongestName = 32767 - 4 - 5 - 1 - 17;
  const struct {
    const char* name;
    std::string boardName;
    int exitStatus;
  } cases[] = {
      {"letters and boxes", "Caf\x82 \xc9\xcd\xbb", 0},
      // 32767 bytes in code page 437, nearly twice that in UTF-8.
      {"a write at the limit", std::string(LongestName, '\x82'), 0},
      {"a write past the limit", std::string(LongestName + 1, '\x82'), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigLines fileLines = consoleLines(c.boardName);
    fileLines.chartPath = "AGES.ANS";
    MemoryBoard fileBoard(fileLines, twoColumnUsers());
    const RunResult fileRun = fileBoard.run();
    const ConsoleRun run = runOnTerminal(consoleLines(c.boardName), twoColumnUsers(), true);
    EXPECT_EQ(fileRun.exitStatus, c.exitStatus);
    EXPECT_EQ(run.result.exitStatus, c.exitStatus);
    ASSERT_FALSE(run.terminalWrites.empty());
    EXPECT_EQ(run.terminalWrites.back(), NormalRendition);
    EXPECT_EQ(joined(run.terminalWrites),
              translatedBy(oracle, fileBoard.chart()) + std::string(NormalRendition));
  }
}

// Only the console device is shown as the console: the chart file, and a
// device named by its path (the terminal's own among them), get the bytes
// as they are and nothing after them, whatever the terminal takes.
TEST(ConsoleChartTest, AChartFileAndOtherDevicesGetTheBytesAsTheyAre) {
  const std::string expected = expectedChart(ChartSettings{}, TwoColumns);
  const struct {
    const char* name;
    const char* chartPath;
    bool toTerminal;  // the device is the terminal
  } cases[] = {
      {"a chart file", "AGES.ANS", false},
      {"the terminal by its path", "\\dev\\tty", true},
      {"the null device", "NUL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigLines lines;
    lines.chartPath = c.chartPath;
    const ConsoleRun run = runOnTerminal(lines, twoColumnUsers(), true);
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(joined(run.terminalWrites), c.toTerminal ? expected : "");
    EXPECT_EQ(run.chartFile, c.chartPath == std::string("AGES.ANS") ? expected : "");
  }
}

// The rendition is put back only where the chart reached the terminal and
// could go on: not before the chart, not after a failed write, but after a
// break in the middle of it.
TEST(ConsoleChartTest, TheRenditionIsPutBackOnlyAfterWritesThatWent) {
  const struct {
    const char* name;
    std::string users;
    std::vector<FaultRule> rules;
    int status;
    int signal;
    std::size_t writes;  // to the terminal, the rendition included
    bool reset;
  } cases[] = {
      {"the walk fails", userBase({"70", "%1"}), {}, 13, 0, 0, false},
      {"the fifth write fails",
       twoColumnUsers(),
       {FaultRule{CallKind::Write, 5, "/dev/tty", FaultAction::Fail,
                  platform::IoFault::DeviceFailure}},
       57,
       0,
       4,
       false},
      {"a break during the fifth write",
       twoColumnUsers(),
       {FaultRule{.kind = CallKind::Write,
                  .at = 5,
                  .path = "/dev/tty",
                  .action = FaultAction::Break,
                  .breakSignal = SIGTERM}},
       0,
       SIGTERM,
       6,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBoard board(consoleLines(), c.users);
    onTheTerminal(board.system, true);
    FaultySettings settings;
    settings.detached = false;
    FaultySystem system(board.system, c.rules, settings);
    const RunEnd end = runAges(system);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.signal, c.signal);
    const std::vector<std::string> writes = board.system.takeWrites(MemorySystem::Stream::Terminal);
    ASSERT_EQ(writes.size(), c.writes) << joined(writes);
    if (!writes.empty()) {
      EXPECT_EQ(writes.back() == NormalRendition, c.reset);
      EXPECT_EQ(occurrences(writes.front(), "\x1b[2J"), 1U);
    }
    EXPECT_TRUE(system.openFiles().empty());
  }
}

}  // namespace
}  // namespace ages::test
