// The calls by which a chart's bytes reach its file: one cut of an existing
// file, then whole buffers, none after a refused write-out, and the file's
// state after each.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chart/ChartCallsFixture.h"
#include "chart/ChartColours.h"
#include "chart/ChartFile.h"
#include "chart/ChartLayout.h"
#include "chart/ChartWriter.h"
#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "chart/RecordingSystem.h"
#include "harness/Board.h"
#include "harness/Raised.h"
#include "support/RunError.h"

namespace ages {
namespace {

using test::AgeCounts;
using test::ChartCallsTest;
using test::ChartSettings;
using test::coloursOf;
using test::countsOf;
using test::expectedChart;
using test::histogramOf;
using test::NoBlocks;
using test::plainSettings;
using test::RecordingSystem;
using test::TwoColumns;
using Outcome = ChartWriter::RunOutcome;
using State = ChartFile::State;

// The sizes of the write-outs of a chart of `size` bytes: whole buffers,
// then the rest at the close.
std::vector<std::size_t> writeOutSizes(std::size_t size) {
  std::vector<std::size_t> sizes;
  // Steps through the chart one buffer at a time, so the last entry is whatever remains. A size
  // that is an exact multiple of the buffer ends with a full entry and no empty one, and a size of
  // 0 gives no entries.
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
    // The cases share one path, so the chart of the case before has to go first, or a "new file"
    // case would find a file and be cut.
    std::filesystem::remove(chartPath());
    if (c.existed) {
      // Old bytes that differ from the chart's: were the cut left out, those past the end of a
      // chart shorter than 3000 bytes would still be there when the file is read back.
      test::writeFile(chartPath(), std::string(3000, 'o'));
    }
    RecordingSystem system;
    ChartWriter writer;
    writer.open(system, chartPath(), openUserBase());
    test::TestRun run;
    writer.writeChart(run.context, ChartLayout::build(histogramOf(c.counts)), c.settings.title,
                      c.settings.titleColumn, coloursOf(c.settings));
    // The calls are looked at only after the close, because the last part of the chart, less than
    // a buffer, goes out there.
    writer.close(Outcome::Complete);

    const std::string expected = expectedChart(c.settings, c.counts);
    ASSERT_FALSE(system.calls.empty());
    EXPECT_EQ(system.calls.front().cut, c.existed);
    std::vector<std::size_t> sizes;
    // For an existing file call 0 is the cut, which carries no chart bytes and would upset the
    // list of sizes, so counting starts at call 1.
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
  // This chart is smaller than one buffer, so it is still held in memory when writeChart returns
  // and the cut is still pending.
  writer.writeChart(run.context, ChartLayout::build(histogramOf(NoBlocks)), settings.title,
                    settings.titleColumn, coloursOf(settings));
  // Closing as Failed drops the held bytes together with the pending cut, which is why the old
  // content survives. Closing as Complete would make the cut and write the chart.
  writer.close(Outcome::Failed);
  EXPECT_TRUE(system.calls.empty());
  EXPECT_EQ(test::readFile(chartPath()), "old");
}

TEST_F(ChartCallsTest, RefusedWriteOutLeavesTheFileOpenAndNeverWrittenAgain) {
  test::writeFile(chartPath(), std::string(3000, 'o'));
  RecordingSystem system;
  // With this value the cut succeeds and the first write-out after it is refused, so the failure
  // comes when the old content is already gone.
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
  // Even a close as Complete must not try the held bytes again once a write-out has failed; it
  // only gives up the file.
  writer.close(Outcome::Complete);
  EXPECT_FALSE(writer.isOpen());
  // The two calls are the cut and the refused write-out, which is recorded with no bytes. A third
  // would mean that the second writeChart or the close had reached the file. The file ends up
  // empty because the cut was carried out.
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
    // The file exists in every case, even for "created file" and "device": the state comes from
    // the argument given to start, not from what is on disk.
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
    // One byte more than the buffer holds forces a write-out within put itself, so the change of
    // state, or the refusal, shows before the close.
    const int number =
        test::raisedNumber([&] { file.put(std::string(ChartFile::BufferSize + 1, 'n')); });
    // raisedNumber gives 0 when nothing was raised, so an error is expected exactly in the case
    // that sets a refusal.
    EXPECT_EQ(number != 0, c.refusedWrite.has_value());
    EXPECT_EQ(file.state(), c.afterBuffer);
    // A failed file takes no more writes yet remains open until close, so the two questions have
    // different answers in that state.
    EXPECT_EQ(file.takesWrites(), c.afterBuffer != State::Failed);
    EXPECT_TRUE(file.isOpen());
    file.close(ChartFile::RunOutcome::Complete);
    EXPECT_EQ(file.state(), State::Closed);
    EXPECT_FALSE(file.isOpen());
  }
}

}  // namespace
}  // namespace ages
