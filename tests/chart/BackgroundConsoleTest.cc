// A chart sent to the console while the run is a background job of its
// terminal: the terminal exists but belongs to the job in front, so the run
// ends with "Device unavailable" and writes nothing to it; its line on
// standard error says why, in place of the system's "No such device".

#include <gtest/gtest.h>

#include <string>

#include "harness/Board.h"
#include "run/RunSequence.h"

namespace ages::test {
namespace {

TEST(BackgroundConsoleTest, AConsoleChartOfABackgroundJobNamesTheJobInFront) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "a background job" : "in front");
    ConfigLines lines;
    lines.chartPath = "CON";
    MemoryBoard board(lines);
    board.system.setControllingTerminal(true);
    board.system.setBackgroundJob(background);
    const RunResult run = board.run();
    const std::vector<std::string> terminalWrites =
        board.system.takeWrites(MemorySystem::Stream::Terminal);
    if (!background) {
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(run.errors, "");
      EXPECT_FALSE(terminalWrites.empty());
      continue;
    }
    EXPECT_EQ(run.exitStatus, 68);
    EXPECT_TRUE(endsWithReport(run.output, "Device unavailable", "10")) << tailOf(run.output);
    EXPECT_EQ(run.errors,
              "ages: Device unavailable: /dev/tty, named by line 3 of ages.cfg (the terminal "
              "belongs to the job in front; this run is a background job)\n");
    EXPECT_TRUE(terminalWrites.empty());
  }
}

}  // namespace
}  // namespace ages::test
