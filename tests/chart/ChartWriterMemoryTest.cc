// The writer's memory does not depend on the number of blocks: writing a
// chart of a thousand times more blocks makes exactly as many allocations.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "chart/ChartLayout.h"
#include "chart/ChartWriter.h"
#include "chart/ExpectedChart.h"
#include "chart/Histograms.h"
#include "harness/Board.h"
#include "harness/Raised.h"
#include "users/UserFile.h"

namespace {
// Counts allocations through the replaced operator new across the whole program and never goes
// down, so a measurement is the difference of two readings.
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may return null for zero bytes, which would look like exhausted memory, so one byte is
  // requested instead.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
// The sized form must be replaced as well, so that memory from malloc always goes back through
// free.
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace ages {
namespace {

using test::countsOf;

long allocationsWhileWriting(const test::AgeCounts& counts) {
  test::TempDir dir;
  test::writeFile(dir / "users.dat", "");
  UserFile userBase;
  userBase.open(test::hostSystem(), dir / "users.dat");
  ColourTable colours;
  colours.entries = test::ChartSettings{}.colours;
  // Built before the first reading, so the layout's own allocations stay out of the count.
  const ChartLayout layout = ChartLayout::build(test::histogramOf(counts));
  test::TestRun run;
  ChartWriter writer;
  writer.open(test::hostSystem(), dir / "AGES.ANS",
              OpenUserBase{userBase.isOpen(), userBase.identity(), userBase.fullPathKey()});
  const long before = allocations.load();
  writer.writeChart(run.context, layout, "Night Owl User Age Profile", "27", colours);
  // Taken before the close and the comparison, whose strings grow with the chart.
  const long during = allocations.load() - before;
  writer.close(ChartWriter::RunOutcome::Complete);
  // Shows that the counted call really wrote the whole chart. The title and column passed above
  // must equal the ChartSettings defaults for this to hold.
  EXPECT_EQ(test::readFile(dir / "AGES.ANS"), test::expectedChart(test::ChartSettings{}, counts));
  return during;
}

TEST(ChartWriterMemoryTest, AllocationsDoNotGrowWithTheBlocks) {
  // The same three ages in both charts, with 39 users against 39000, so only the number of blocks
  // per column differs.
  const long few = allocationsWhileWriting(countsOf({{25, 19}, {30, 1}, {79, 19}}));
  const long many = allocationsWhileWriting(countsOf({{25, 19000}, {30, 1000}, {79, 19000}}));
  // Without this, a counter stuck at zero would make the equality below pass.
  EXPECT_GT(few, 0);  // the counting sees the writer's own texts
  EXPECT_EQ(many, few);
}

}  // namespace
}  // namespace ages
