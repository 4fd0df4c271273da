#pragma once

// The chart writer on real files: a temporary folder with a user base in
// it, the chart file beside it, and the one run every chart is written in.

#include <gtest/gtest.h>

#include <string>

#include "chart/ChartColours.h"
#include "chart/ChartLayout.h"
#include "chart/ChartWriter.h"
#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "harness/Board.h"
#include "harness/Raised.h"
#include "support/RunContext.h"
#include "users/UserFile.h"

namespace ages::test {

// The run every chart here is written in: its numbered line and its break
// request carry over from one call to the next, as in a run.
inline TestRun& run() {
  static TestRun shared;
  return shared;
}

inline RunContext& context() {
  return run().context;
}

// What the chart must not be: the open user base.
inline OpenUserBase openUserBaseOf(const UserFile& userBase) {
  return {userBase.isOpen(), userBase.identity(), userBase.fullPathKey()};
}

inline void writeChartWith(ChartWriter& writer, const ChartLayout& layout,
                           const ChartSettings& settings) {
  writer.writeChart(context(), layout, settings.title, settings.titleColumn, coloursOf(settings));
}

class ChartWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "users.dat", test::userBase({"70"}));
    userBase.open(hostSystem(), dir / "users.dat");
    ASSERT_TRUE(userBase.isOpen());
  }

  std::string chartPath() const { return dir / "AGES.ANS"; }

  // Opens the chart, writes it and closes it after a complete run.
  void writeWhole(const AgeCounts& counts, const ChartSettings& settings = {}) {
    ChartWriter writer;
    writer.open(hostSystem(), chartPath(), openUserBaseOf(userBase));
    writeChartWith(writer, ChartLayout::build(histogramOf(counts)), settings);
    writer.close(ChartWriter::RunOutcome::Complete);
    EXPECT_FALSE(writer.isOpen());
  }

  TempDir dir;
  UserFile userBase;
};

}  // namespace ages::test
