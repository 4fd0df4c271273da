// The chart's writes one by one: the form of every escape sequence, the
// calls by which the bytes reach the file, and where the run stands (its
// numbered line, the break checks) at each write.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chart/ChartEscapes.h"
#include "chart/ChartFile.h"
#include "chart/ChartLayout.h"
#include "chart/ChartStream.h"
#include "chart/ChartWriter.h"
#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "chart/RecordingSystem.h"
#include "harness/Board.h"
#include "harness/Raised.h"
#include "support/RunError.h"
#include "users/UserFile.h"

namespace ages {
namespace {

using test::AgeCounts;
using test::ChartSettings;
using test::countsOf;
using test::expectedChart;
using test::histogramOf;
using test::NoBlocks;
using test::plainSettings;
using test::RecordingSystem;
using test::TwoColumns;
using Outcome = ChartWriter::RunOutcome;
using State = ChartFile::State;

ColourTable coloursOf(const ChartSettings& settings) {
  ColourTable colours;
  colours.entries = settings.colours;
  return colours;
}

TEST(ChartEscapes, FormEachSequenceAfterWhatIsThere) {
  const struct {
    const char* name;
    std::function<void(std::string&)> form;
    std::string bytes;
  } cases[] = {
      {"erase", [](std::string& out) { Escape::appendErase(out); }, "\x1b[2J"},
      {"line end", [](std::string& out) { Escape::appendLineEnd(out); }, "\r\n"},
      {"colour", [](std::string& out) { Escape::appendRendition(out, "35"); }, "\x1b[35m"},
      {"colour of a bare 3", [](std::string& out) { Escape::appendRendition(out, "3"); },
       "\x1b[3m"},
      {"bright", [](std::string& out) { Escape::appendRendition(out, Escape::Bright); }, "\x1b[1m"},
      {"normal", [](std::string& out) { Escape::appendRendition(out, Escape::Normal); }, "\x1b[0m"},
      {"cursor", [](std::string& out) { Escape::appendCursor(out, 20, 25); }, "\x1b[20;25H"},
      {"cursor, one digit each", [](std::string& out) { Escape::appendCursor(out, 3, 1); },
       "\x1b[3;1H"},
      {"cursor at the axis name", [](std::string& out) { Escape::appendCursor(out, 21, 72); },
       "\x1b[21;72H"},
      {"cursor, column as text", [](std::string& out) { Escape::appendCursor(out, 1, "27"); },
       "\x1b[1;27H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "before";
    c.form(out);
    EXPECT_EQ(out, "before" + c.bytes);
  }
}

// The chart's length is counted from its writes before any reaches the
// file: exactly the bytes of the chart, with no break taken, nothing
// raised and the run's numbered line as it was, whatever its shape.
TEST(ChartLength, IsTheByteCountOfTheWholeChart) {
  ChartSettings longTitle;
  longTitle.title = std::string(40000, 't');  // a title write beyond the text limit
  const struct {
    const char* name;
    AgeCounts counts;
    ChartSettings settings;
  } cases[] = {
      {"no blocks", NoBlocks, ChartSettings{}},
      {"plain, no blocks", NoBlocks, plainSettings()},
      {"two columns", TwoColumns, ChartSettings{}},
      {"tall columns", countsOf({{1, 19000}, {2, 1}, {80, 103}}), ChartSettings{}},
      {"every age", countsOf({{1, 5}, {20, 7}, {40, 9}, {60, 11}, {79, 13}, {80, 1}}),
       plainSettings()},
      {"a title beyond the text limit", TwoColumns, longTitle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestRun run;
    run.context.enterLine(NumberedLine::Walk);
    run.breaks.store(SIGINT);
    ChartFile unopened;
    ChartStream stream(unopened, run.context);
    const std::uint64_t length =
        stream.length(ChartLayout::build(histogramOf(c.counts)), c.settings.title,
                      c.settings.titleColumn, coloursOf(c.settings));
    EXPECT_EQ(length, expectedChart(c.settings, c.counts).size());
    EXPECT_EQ(run.breaks.load(), SIGINT) << "no break was taken";
    EXPECT_EQ(run.context.line(), NumberedLine::Walk);
    EXPECT_FALSE(unopened.isOpen());
  }
}

// A chart written through the recording system, with the calls it made.
class ChartCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir / "users.dat", test::userBase({"70"}));
    userBase.open(test::hostSystem(), dir / "users.dat");
  }

  OpenUserBase openUserBase() const {
    return {userBase.isOpen(), userBase.identity(), userBase.fullPathKey()};
  }

  std::string chartPath() const { return dir / "AGES.ANS"; }

  test::TempDir dir;
  UserFile userBase;
};

// The sizes of the write-outs of a chart of `size` bytes: whole buffers,
// then the rest at the close.
std::vector<std::size_t> writeOutSizes(std::size_t size) {
  std::vector<std::size_t> sizes;
  for (std::size_t at = 0; at < size; at += ChartFile::BufferSize) {
    sizes.push_back(std::min(ChartFile::BufferSize, size - at));
  }
  return sizes;
}

TEST_F(ChartCallsTest, BytesGoOutInWholeBuffersAfterOneCutOfAnExistingFile) {
  const struct {
    const char* name;
    AgeCounts counts;
    ChartSettings settings;
    bool existed;
  } cases[] = {
      {"new file, below one buffer", NoBlocks, plainSettings(), false},
      {"existing file, below one buffer", NoBlocks, plainSettings(), true},
      {"new file, one buffer and a rest", NoBlocks, ChartSettings{}, false},
      {"existing file, three buffers and a rest", TwoColumns, ChartSettings{}, true},
      {"existing file, many buffers", countsOf({{1, 2000}, {2, 1}, {80, 103}}), ChartSettings{},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(chartPath().c_str());
    if (c.existed) {
      test::writeFile(chartPath(), std::string(3000, 'o'));
    }
    RecordingSystem system;
    ChartWriter writer;
    writer.open(system, chartPath(), openUserBase());
    test::TestRun run;
    writer.writeChart(run.context, ChartLayout::build(histogramOf(c.counts)), c.settings.title,
                      c.settings.titleColumn, coloursOf(c.settings));
    writer.close(Outcome::Complete);

    const std::string expected = expectedChart(c.settings, c.counts);
    ASSERT_FALSE(system.calls.empty());
    EXPECT_EQ(system.calls.front().cut, c.existed);
    std::vector<std::size_t> sizes;
    for (std::size_t i = c.existed ? 1 : 0; i < system.calls.size(); ++i) {
      EXPECT_FALSE(system.calls[i].cut) << "call " << i;
      sizes.push_back(system.calls[i].bytes.size());
    }
    EXPECT_EQ(sizes, writeOutSizes(expected.size()));
    EXPECT_EQ(system.written(), expected);
    EXPECT_EQ(test::readFile(chartPath()), expected);
  }
}

TEST_F(ChartCallsTest, FailedRunBeforeAnyWriteOutMakesNoCallAtAll) {
  test::writeFile(chartPath(), "old");
  RecordingSystem system;
  ChartWriter writer;
  writer.open(system, chartPath(), openUserBase());
  test::TestRun run;
  const ChartSettings settings = plainSettings();
  writer.writeChart(run.context, ChartLayout::build(histogramOf(NoBlocks)), settings.title,
                    settings.titleColumn, coloursOf(settings));
  writer.close(Outcome::Failed);
  EXPECT_TRUE(system.calls.empty());
  EXPECT_EQ(test::readFile(chartPath()), "old");
}

TEST_F(ChartCallsTest, RefusedWriteOutLeavesTheFileOpenAndNeverWrittenAgain) {
  test::writeFile(chartPath(), std::string(3000, 'o'));
  RecordingSystem system;
  system.refusedWrite = 1;
  ChartWriter writer;
  writer.open(system, chartPath(), openUserBase());
  test::TestRun run;
  const std::optional<RunError> error = test::raisedIn(run.context, [&] {
    writer.writeChart(run.context, ChartLayout::build(histogramOf(TwoColumns)), "Night Owl", "36",
                      coloursOf(ChartSettings{}));
  });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->number(), 75);
  EXPECT_TRUE(writer.isOpen());
  // A second chart is not formed, and the close writes nothing.
  writer.writeChart(run.context, ChartLayout::build(histogramOf(TwoColumns)), "Night Owl", "36",
                    coloursOf(ChartSettings{}));
  writer.close(Outcome::Complete);
  EXPECT_FALSE(writer.isOpen());
  ASSERT_EQ(system.calls.size(), 2u);
  EXPECT_TRUE(system.calls[0].cut);
  EXPECT_EQ(system.calls[1].bytes, "");
  EXPECT_EQ(test::readFile(chartPath()), "");
}

TEST_F(ChartCallsTest, FileStatesFollowTheCutAndTheFailure) {
  const struct {
    const char* name;
    State opened;
    std::optional<std::size_t> refusedWrite;
    State afterBuffer;  // after a write that fills the buffer and one more byte
  } cases[] = {
      {"existing file", State::PendingCut, std::nullopt, State::Cut},
      {"created file", State::Cut, std::nullopt, State::Cut},
      {"device", State::Device, std::nullopt, State::Device},
      {"refused write-out", State::PendingCut, 1, State::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(chartPath(), "old");
    RecordingSystem system;
    system.refusedWrite = c.refusedWrite;
    platform::OpenResult opened = system.openOrCreateForWriting(chartPath());
    ASSERT_EQ(opened.fault, platform::IoFault::None);
    ChartFile file;
    EXPECT_EQ(file.state(), State::Closed);
    file.start(system, std::move(opened.file), chartPath(), c.opened);
    EXPECT_EQ(file.state(), c.opened);
    EXPECT_TRUE(file.takesWrites());
    const int number =
        test::raisedNumber([&] { file.put(std::string(ChartFile::BufferSize + 1, 'n')); });
    EXPECT_EQ(number != 0, c.refusedWrite.has_value());
    EXPECT_EQ(file.state(), c.afterBuffer);
    EXPECT_EQ(file.takesWrites(), c.afterBuffer != State::Failed);
    EXPECT_TRUE(file.isOpen());
    file.close(ChartFile::RunOutcome::Complete);
    EXPECT_EQ(file.state(), State::Closed);
    EXPECT_FALSE(file.isOpen());
  }
}

// On a device every write of the chart is one call of its own, so the
// calls show each write and a break can arrive during any one of them.
class ChartOnADeviceTest : public ChartCallsTest {
 protected:
  // Writes the two-column chart to the null device; the break (if any) arrives
  // during the given write.
  std::optional<RunError> writeWithBreakDuring(std::optional<std::size_t> write) {
    system.breaks = &run.breaks;
    system.breakDuringWrite = write;
    writer.open(system, "/dev/null", openUserBase());
    return test::raisedIn(run.context, [&] {
      writer.writeChart(run.context, ChartLayout::build(histogramOf(TwoColumns)),
                        ChartSettings{}.title, ChartSettings{}.titleColumn,
                        coloursOf(ChartSettings{}));
    });
  }

  RecordingSystem system;
  test::TestRun run;
  ChartWriter writer;
};

// The writes before the first block: the erase, two per row label, two for
// the title, and two each for the heading, the ruler, the decades and the
// axis name.
constexpr std::size_t WritesBeforeTheBlocks = 1 + 2 * 18 + 2 + 2 * 4;
constexpr std::size_t WritesPerBlock = 3;
constexpr std::size_t TwoColumnBlocks = 57 + 12;

TEST_F(ChartOnADeviceTest, EveryWriteIsOneCall) {
  ASSERT_FALSE(writeWithBreakDuring(std::nullopt).has_value());
  writer.close(Outcome::Complete);
  EXPECT_EQ(system.writes(), WritesBeforeTheBlocks + WritesPerBlock * TwoColumnBlocks + 1);
  EXPECT_EQ(system.written(), expectedChart(ChartSettings{}, TwoColumns));
  EXPECT_EQ(system.calls.at(WritesBeforeTheBlocks).bytes, "\x1b[1m\r\n");
  EXPECT_EQ(system.calls.at(WritesBeforeTheBlocks + 1).bytes, "\x1b[35m");
  EXPECT_EQ(system.calls.at(WritesBeforeTheBlocks + 2).bytes, "\x1b[20;25H\xb2");
  EXPECT_EQ(system.calls.back().bytes, "\x1b[23;1H\r\n");
}

TEST_F(ChartOnADeviceTest, BreakIsTakenAtTheNextCheckInItsNumberedLine) {
  const std::size_t firstBlock = WritesBeforeTheBlocks + 1;
  const std::size_t endOfAge25 = WritesBeforeTheBlocks + WritesPerBlock * 57;
  const std::size_t lastBlockEnd = WritesBeforeTheBlocks + WritesPerBlock * TwoColumnBlocks;
  const struct {
    const char* name;
    std::size_t during;  // the write during which the break arrives
    std::size_t writes;  // the writes made when the break is taken
    NumberedLine line;   // the line the break is taken in
  } cases[] = {
      {"the erase, before the labels", 1, 1, NumberedLine::Layout},
      {"the first label's colour", 2, 2, NumberedLine::Chart},
      {"the last label", 1 + 2 * 18, 1 + 2 * 18, NumberedLine::Chart},
      {"the title", 1 + 2 * 18 + 2, 1 + 2 * 18 + 2, NumberedLine::Chart},
      {"the axis name, before the first column", WritesBeforeTheBlocks, WritesBeforeTheBlocks,
       NumberedLine::Chart},
      {"a block's intensity: its block is finished", firstBlock, firstBlock + 2,
       NumberedLine::Chart},
      {"a block's colour", firstBlock + 1, firstBlock + 2, NumberedLine::Chart},
      {"a column's last block: the step to the next column", endOfAge25, endOfAge25,
       NumberedLine::Closing},
      {"the last block", lastBlockEnd, lastBlockEnd, NumberedLine::Closing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system.calls.clear();
    const std::optional<RunError> error = writeWithBreakDuring(c.during);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->isBreak());
    EXPECT_EQ(error->line(), c.line);
    EXPECT_EQ(system.writes(), c.writes);
    const std::string expected = expectedChart(ChartSettings{}, TwoColumns);
    EXPECT_EQ(system.written(), expected.substr(0, system.written().size()));
    writer.close(Outcome::Failed);
  }
}

TEST_F(ChartOnADeviceTest, AWriteABreakEndedIsTheLastOneSent) {
  const std::size_t firstBlock = WritesBeforeTheBlocks + 1;
  const std::size_t finalCursor = WritesBeforeTheBlocks + WritesPerBlock * TwoColumnBlocks + 1;
  const struct {
    const char* name;
    std::size_t ended;  // the write a break ends
  } cases[] = {
      {"the erase", 1},
      {"a label", 3},
      {"a block's intensity, before its colour and position", firstBlock},
      {"a block's colour", firstBlock + 1},
      {"the final cursor", finalCursor},
  };
  const std::string expected = expectedChart(ChartSettings{}, TwoColumns);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system.calls.clear();
    system.breakEndsWrite = c.ended;
    const std::optional<RunError> error = writeWithBreakDuring(std::nullopt);
    // No device failure: the run ends by the break, at the next check when
    // one follows in the chart and otherwise at the run's own.
    if (c.ended == finalCursor) {
      EXPECT_FALSE(error.has_value());
      EXPECT_EQ(run.context.takeBreakRequest(), SIGTERM);
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_TRUE(error->isBreak());
      EXPECT_EQ(error->breakSignal(), SIGTERM);
    }
    // Nothing after the part the device took.
    EXPECT_EQ(system.writes(), c.ended);
    const std::string written = system.written();
    EXPECT_LT(written.size(), expected.size());
    EXPECT_EQ(written, expected.substr(0, written.size()));
    writer.close(Outcome::Failed);
    EXPECT_EQ(system.writes(), c.ended);
  }
  system.breakEndsWrite.reset();
}

TEST_F(ChartOnADeviceTest, BreakDuringTheFinalCursorStaysPending) {
  const std::size_t finalCursor = WritesBeforeTheBlocks + WritesPerBlock * TwoColumnBlocks + 1;
  EXPECT_FALSE(writeWithBreakDuring(finalCursor).has_value());
  EXPECT_EQ(system.writes(), finalCursor);
  EXPECT_EQ(run.context.takeBreakRequest(), SIGINT);
  writer.close(Outcome::Complete);
}

}  // namespace
}  // namespace ages
