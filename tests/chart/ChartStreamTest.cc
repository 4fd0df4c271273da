// The chart's writes one by one on a device, where each is a call of its
// own: the bytes of each call, and where the run stands (its numbered line,
// the break checks) at each write.

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>

#include "chart/ChartCallsFixture.h"
#include "chart/ChartColours.h"
#include "chart/ChartLayout.h"
#include "chart/ChartWriter.h"
#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "chart/RecordingSystem.h"
#include "harness/Raised.h"
#include "support/RunError.h"

namespace ages {
namespace {

using test::ChartCallsTest;
using test::ChartSettings;
using test::coloursOf;
using test::expectedChart;
using test::histogramOf;
using test::RecordingSystem;
using test::TwoColumns;
using Outcome = ChartWriter::RunOutcome;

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
