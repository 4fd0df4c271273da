// A break request that comes while the walk reads a record is taken before
// the next record is read: the walk never runs on to the end of a large user
// base with a break pending, and the old chart stays as it was.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "harness/Board.h"
#include "harness/FaultySystem.h"
#include "run/RunSequence.h"

namespace ages::test {
namespace {

struct WalkBreakCase {
  const char* name;
  long breakAtRead;  // the positioned read during which the request comes
};
void PrintTo(const WalkBreakCase& c, std::ostream* os) {
  *os << c.name << ", a break during read " << c.breakAtRead;
}

class WalkBreakTest : public ::testing::TestWithParam<WalkBreakCase> {};

TEST_P(WalkBreakTest, NoRecordIsReadAfterTheReadDuringWhichTheBreakCame) {
  const WalkBreakCase& c = GetParam();
  const std::vector<std::string> years(300, yearTextForAge(30));
  MemoryBoard board(ConfigLines{}, userBase(years));
  const std::string oldChart = "the bulletin of last night";
  board.system.writeFile("/board/AGES.ANS", oldChart);

  FaultySystem system(
      board.system,
      {FaultRule{
          CallKind::ReadAt, c.breakAtRead, "users.dat", FaultAction::Break, {}, 0, {}, SIGINT}});
  const RunEnd end = ages::runAges(system);

  EXPECT_EQ(end.signal, SIGINT);
  EXPECT_EQ(system.callCount(CallKind::ReadAt, "users.dat"), c.breakAtRead);
  const std::string& output = system.standardOutput();
  ASSERT_GE(output.size(), 7U);
  EXPECT_EQ(output.substr(output.size() - 7), "*Break*");
  EXPECT_EQ(board.chart(), oldChart);
  EXPECT_TRUE(system.openFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Reads, WalkBreakTest,
                         ::testing::Values(WalkBreakCase{"FirstRecord", 1},
                                           WalkBreakCase{"BeforeTheFirstProgressText", 8},
                                           WalkBreakCase{"AfterAProgressText", 9},
                                           WalkBreakCase{"MidWalk", 150}),
                         [](const ::testing::TestParamInfo<WalkBreakCase>& test) {
                           return std::string(test.param.name);
                         });

}  // namespace
}  // namespace ages::test
