// The chart's bytes formed before any reaches a file: the form of every
// escape sequence, and the chart's length counted from its writes.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "chart/ChartColours.h"
#include "chart/ChartEscapes.h"
#include "chart/ChartFile.h"
#include "chart/ChartLayout.h"
#include "chart/ChartStream.h"
#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "harness/Raised.h"

namespace ages {
namespace {

using test::AgeCounts;
using test::ChartSettings;
using test::coloursOf;
using test::countsOf;
using test::expectedChart;
using test::histogramOf;
using test::NoBlocks;
using test::plainSettings;
using test::TwoColumns;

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

}  // namespace
}  // namespace ages
