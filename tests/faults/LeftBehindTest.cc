// How the fault matrix tells apart what a run left behind: the states of
// the chart file, and a whole failure report at the very end of standard
// output.

#include <gtest/gtest.h>

#include <string>

#include "faults/LeftBehind.h"

namespace ages::test::faults {
namespace {

TEST(FaultMatrixTest, ChartStatesAreToldApart) {
  const std::string oldChart = "OLD";
  // 1300 bytes are two write-outs of 512 and 276 more, so prefixes of 1024 and 700 bytes both fall
  // short of it.
  std::string newChart(1300, 'n');
  newChart[0] = '\x1b';
  struct Case {
    std::string chart;
    ChartState state;
  };
  // The last two must not pass as prefixes: one is a byte longer than the new chart, the other is
  // exactly 512 bytes but differs in its first.
  const Case cases[] = {
      {oldChart, ChartState::Old},
      {newChart, ChartState::Complete},
      {"", ChartState::WholeWriteOuts},
      {newChart.substr(0, 1024), ChartState::WholeWriteOuts},
      {newChart.substr(0, 700), ChartState::ShortWriteOut},
      {newChart + "x", ChartState::Other},
      {"x" + newChart.substr(1, 511), ChartState::Other},
  };
  for (const Case& c : cases) {
    // The seven charts all differ in size, so the size printed on a failure tells which case it
    // was.
    EXPECT_EQ(classifyChart(c.chart, oldChart, newChart), c.state) << c.chart.size();
  }
}

TEST(FaultMatrixTest, OnlyAWholeReportAtTheEndCounts) {
  const std::string report =
      "\r\nDisk full in line 400 of module AGES     at address 3FF0:013E\r\n";
  const std::string unnumbered =
      "\r\nFile not found in line No line number in module AGES     at address 0A1B:0003\r\n";
  struct Case {
    std::string output;
    std::string message;
    int line;
    bool matches;
  };
  // Text before the report is allowed, but a doubled report fails on the count although its tail
  // matches. Without its final newline the output is one byte under the required length.
  const Case cases[] = {
      {"Processing User: 10 " + report, "Disk full", 400, true},
      {report, "Disk full", 220, false},
      {report, "Device I/O error", 400, false},
      {report + report, "Disk full", 400, false},
      {report.substr(0, report.size() - 1), "Disk full", 400, false},
      {unnumbered, "File not found", 0, true},
      {unnumbered, "File not found", 10, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(endsWithReport(c.output, c.message, c.line), c.matches) << c.output;
  }
}

}  // namespace
}  // namespace ages::test::faults
