// The chart writer on a chart file: the bytes it holds after each step of
// the writing, the cut of an old chart, the write-outs of whole buffers, and
// what a failed or interrupted run leaves in it.

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "chart/ChartLayout.h"
#include "chart/ChartWriter.h"
#include "chart/ChartWriterFixture.h"
#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "harness/Board.h"
#include "harness/Raised.h"
#include "support/RunContext.h"
#include "support/RunError.h"

namespace ages {
namespace {

using test::AgeCounts;
using test::ChartSettings;
using test::ChartWriterTest;
using test::context;
using test::countsOf;
using test::expectedChart;
using test::histogramOf;
using test::NoBlocks;
using test::openUserBaseOf;
using test::plainSettings;
using test::readFile;
using test::run;
using test::TwoColumns;
using test::writeChartWith;
using test::writeFile;
using Outcome = ChartWriter::RunOutcome;

// The assembled bytes of known charts, piece by piece, so that the
// comparisons below rest on them.
TEST(ExpectedChartTest, AssemblesKnownCharts) {
  // The sizes and fragments here are literals, so a mistake in expectedChart can't hide behind the
  // later tests, which compare the writer with that same helper.
  const std::string chart = expectedChart(ChartSettings{}, TwoColumns);
  EXPECT_EQ(chart.size(), 1828u);
  EXPECT_EQ(expectedChart(ChartSettings{}, NoBlocks).size(), 538u);
  EXPECT_EQ(expectedChart(plainSettings(), NoBlocks).size(), 506u);
  // Row 20 carries 3 and row 19 carries 6, one scale step per row upwards. Eighteen labels
  // therefore end with 54 on row 3, directly before the title.
  const std::string start =
      "\x1b[2J\r\n"
      "\x1b[32m\x1b[20;1H   3"
      "\x1b[32m\x1b[19;1H   6";
  EXPECT_EQ(chart.substr(0, start.size()), start);
  EXPECT_NE(chart.find("\x1b[32m\x1b[3;1H  54\x1b[36m\x1b[1;27HNight Owl User Age Profile"),
            std::string::npos);
  // Each column starts at row 20 with the ESC[1m write and its line end, while the block on row 19
  // is preceded by ESC[0m. Both column starts are checked, at screen columns 25 and 30.
  EXPECT_NE(chart.find("\x1b[1m\r\n\x1b[35m\x1b[20;25H\xb2"), std::string::npos);
  EXPECT_NE(chart.find("\x1b[0m\x1b[35m\x1b[19;25H\xb2"), std::string::npos);
  EXPECT_NE(chart.find("\x1b[1m\r\n\x1b[35m\x1b[20;30H\xb2"), std::string::npos);
  // The last nine bytes are seven for the cursor sequence and two for the line end.
  EXPECT_EQ(chart.substr(chart.size() - 9), "\x1b[23;1H\r\n");
}

TEST_F(ChartWriterTest, WritesATwoColumnChartByteForByte) {
  writeWhole(TwoColumns);
  const std::string written = readFile(chartPath());
  EXPECT_EQ(written.size(), 1828u);
  EXPECT_EQ(written, expectedChart(ChartSettings{}, TwoColumns));
}

TEST_F(ChartWriterTest, WritesChartsOfEveryShape) {
  const struct {
    const char* name;
    AgeCounts counts;
    // Scale 556 is picked for its top label: eighteen steps make 10008, five characters, where
    // seventeen still make 9452. With scale 3 the top label is only 54.
    ChartSettings settings;
  } cases[] = {
      {"no blocks", NoBlocks, ChartSettings{}},
      {"plain, no blocks", NoBlocks, plainSettings()},
      {"one user at every age",
       [] {
         AgeCounts counts{};
         counts.fill(1);
         return counts;
       }(),
       ChartSettings{}},
      {"scale 101, blocks on row 21", countsOf({{1, 2000}, {2, 1}, {80, 103}}), ChartSettings{}},
      {"scale 2, a column on row 1", countsOf({{7, 39}, {8, 38}}), plainSettings()},
      {"scale 556, five-character label", countsOf({{50, 11100}, {3, 7}}), ChartSettings{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts without a file, so what is read back can't be left over from the case
    // before. Removing a file that isn't there is no error.
    std::filesystem::remove(chartPath());
    writeWhole(c.counts, c.settings);
    EXPECT_EQ(readFile(chartPath()), expectedChart(c.settings, c.counts));
  }
}

TEST_F(ChartWriterTest, ReplacesALongerExistingChartExactly) {
  // The old file is far longer than the 1828 bytes that replace it, so a single x left behind the
  // new end would fail the comparison.
  writeFile(chartPath(), std::string(100000, 'x'));
  writeWhole(TwoColumns);
  EXPECT_EQ(readFile(chartPath()), expectedChart(ChartSettings{}, TwoColumns));
}

TEST_F(ChartWriterTest, OpeningCreatesAMissingFileEmptyAndWritesNothing) {
  ChartWriter writer;
  writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase));
  EXPECT_TRUE(writer.isOpen());
  // Read while the writer is still open, so the empty contents are the work of the opening alone.
  EXPECT_EQ(readFile(chartPath()), "");
}

// The plain chart without blocks, lengthened by a longer board name.
ChartSettings plainSettingsOfSize(std::size_t size) {
  ChartSettings settings = plainSettings();
  // Each added N lengthens the chart by one byte: 513 adds seven to the 506 of the plain chart.
  // The size must be at least 506, because the subtraction is unsigned and would wrap.
  settings.title.insert(0, size - 506, 'N');
  return settings;
}

TEST_F(ChartWriterTest, ChartOfAtMost512BytesReachesTheFileOnlyAtTheClose) {
  const std::string old = "the old bulletin\r\n";
  // The sizes sit around the 512-byte buffer: well inside it, one byte short, exactly full and one
  // byte over.
  for (const std::size_t size : {506u, 511u, 512u, 513u}) {
    for (const bool existed : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << (existed ? " over an existing file" : ""));
      std::filesystem::remove(chartPath());
      if (existed) {
        writeFile(chartPath(), old);
      }
      const ChartSettings settings = plainSettingsOfSize(size);
      const std::string expected = expectedChart(settings, NoBlocks);
      // Stops the test if the padding missed its size, since the boundary checks below would then
      // prove nothing.
      ASSERT_EQ(expected.size(), size);
      ChartWriter writer;
      writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase));
      writeChartWith(writer, ChartLayout::build(histogramOf(NoBlocks)), settings);
      // Only the 513-byte chart has sent anything by now, its first 512 bytes, and those replaced
      // the old bulletin. The three smaller ones are still wholly in the buffer, so the file shows
      // what it held before, or nothing if it is new.
      const std::string beforeClose = size > 512 ? expected.substr(0, 512) : existed ? old : "";
      EXPECT_EQ(readFile(chartPath()), beforeClose);
      writer.close(Outcome::Complete);
      EXPECT_EQ(readFile(chartPath()), expected);
    }
  }
}

TEST_F(ChartWriterTest, OldContentsStayUntilTheFirstWriteOut) {
  const std::string old(100000, 'o');
  writeFile(chartPath(), old);
  ChartWriter writer;
  writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase));
  // Opening must not cut the file: a run that fails before the first write-out still has to leave
  // the old chart whole.
  EXPECT_EQ(readFile(chartPath()), old);
  // 1828 bytes: three whole write-outs during the writing, the rest at the close.
  writeChartWith(writer, ChartLayout::build(histogramOf(TwoColumns)), ChartSettings{});
  const std::string expected = expectedChart(ChartSettings{}, TwoColumns);
  // The comparison covers the length too. The file is exactly 1536 bytes here, so the cut of the
  // 100000 old bytes came with the write-outs and not with the close, which adds the last 292.
  EXPECT_EQ(readFile(chartPath()), expected.substr(0, 3 * std::size_t{512}));
  writer.close(Outcome::Complete);
  EXPECT_EQ(readFile(chartPath()), expected);
}

TEST_F(ChartWriterTest, AFullBufferGoesOutOnlyWhenAnotherByteArrives) {
  // 538 bytes: the first 512 go out with the 513th byte, during the writing.
  writeFile(chartPath(), "old");
  ChartWriter writer;
  writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase));
  writeChartWith(writer, ChartLayout::build(histogramOf(NoBlocks)), ChartSettings{});
  const std::string expected = expectedChart(ChartSettings{}, NoBlocks);
  // The remaining 26 bytes wait in the buffer until the close, and the old contents are already
  // gone.
  EXPECT_EQ(readFile(chartPath()), expected.substr(0, 512));
  writer.close(Outcome::Complete);
  EXPECT_EQ(readFile(chartPath()), expected);
}

// A failed or interrupted run leaves an existing chart as it was while none
// of the new chart has been written out; once the cut has happened, the
// close writes out what was formed.
TEST_F(ChartWriterTest, FailedRunBeforeAnyWriteOutLeavesTheFileAsItWas) {
  const std::string old(100000, 'o');
  // A new file with a chart formed is not among these cases, because it has nothing old to
  // protect: its failed close writes the formed bytes out, as the break test below shows.
  const struct {
    const char* name;
    bool existed;
    bool formChart;  // the 506-byte chart formed, nothing written out yet
    std::string after;
  } cases[] = {
      {"existing, failure before the chart", true, false, old},
      {"existing, small chart formed", true, true, old},
      {"new file, failure before the chart", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(chartPath());
    if (c.existed) {
      writeFile(chartPath(), old);
    }
    ChartWriter writer;
    writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase));
    if (c.formChart) {
      // The plain settings matter: at 506 bytes the chart fits the buffer, whereas the default 538
      // bytes would already have cut the old file.
      writeChartWith(writer, ChartLayout::build(histogramOf(NoBlocks)), plainSettings());
    }
    writer.close(Outcome::Failed);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(readFile(chartPath()), c.after);
  }
}

TEST_F(ChartWriterTest, FailedRunAfterTheCutWritesOutWhatWasFormed) {
  writeFile(chartPath(), std::string(100000, 'o'));
  ChartWriter writer;
  writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase));
  // At 538 bytes this chart passes the buffer once, so the old contents are cut during the writing
  // and 26 bytes are left for the close. As the old chart is lost anyway, even a failed close adds
  // them and the file ends complete.
  writeChartWith(writer, ChartLayout::build(histogramOf(NoBlocks)), ChartSettings{});
  writer.close(Outcome::Failed);
  EXPECT_EQ(readFile(chartPath()), expectedChart(ChartSettings{}, NoBlocks));
}

TEST_F(ChartWriterTest, BreakDuringTheChartKeepsTheWritesFormedBeforeIt) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "existing file" : "new file");
    std::filesystem::remove(chartPath());
    if (existed) {
      writeFile(chartPath(), "old");
    }
    ChartWriter writer;
    writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase));
    // The request is set before the chart begins and waits for the writer's first check. It is
    // stored anew in each round, as the run is shared by both.
    run().breaks.store(SIGINT);
    const std::optional<RunError> error = test::raisedIn(context(), [&] {
      writeChartWith(writer, ChartLayout::build(histogramOf(TwoColumns)), ChartSettings{});
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->isBreak());
    writer.close(Outcome::Failed);
    // The break is taken after the clear-screen write.
    EXPECT_EQ(readFile(chartPath()), existed ? "old" : "\x1b[2J\r\n");
  }
}

TEST_F(ChartWriterTest, TitleBeyondTheTextLimitIsAnIllegalFunctionCall) {
  ChartSettings settings;
  settings.title = std::string(32767 - 6, 'T');  // write 4 becomes 4 + 2 + 1 + 32761 bytes
  settings.titleColumn = "16";
  ChartWriter writer;
  writer.open(test::hostSystem(), chartPath(), openUserBaseOf(userBase));
  // The shared run keeps its line from earlier tests. Starting from Layout proves that writeChart
  // itself moved on to Chart before the error was raised.
  context().enterLine(NumberedLine::Layout);
  const std::optional<RunError> error = test::raisedIn(context(), [&] {
    writeChartWith(writer, ChartLayout::build(histogramOf(TwoColumns)), settings);
  });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->number(), 5);
  EXPECT_EQ(error->line(), NumberedLine::Chart);
  writer.close(Outcome::Failed);
  // Writes 1 to 3 were formed; nothing of write 4.
  const std::string expected = expectedChart(settings, TwoColumns);
  const std::string written = readFile(chartPath());
  // The write fails as a whole, so not even its cursor sequence may appear: the file must end just
  // before it.
  EXPECT_EQ(written, expected.substr(0, expected.find("\x1b[1;16H")));
  // The 292 bytes are 6 for the clear-screen, 281 for the eighteen labels (eleven of 16 bytes,
  // seven of 15 on the one-digit rows) and 5 for the title's colour.
  EXPECT_EQ(written.size(), 292u);
}

TEST_F(ChartWriterTest, TitleAtTheTextLimitIsWritten) {
  ChartSettings settings;
  // One character fewer than in the test above: 4 + 2 + 1 + 32760 makes 32767, the longest text
  // allowed.
  settings.title = std::string(32767 - 7, 'T');
  settings.titleColumn = "16";
  writeWhole(TwoColumns, settings);
  EXPECT_EQ(readFile(chartPath()), expectedChart(settings, TwoColumns));
}

}  // namespace
}  // namespace ages
