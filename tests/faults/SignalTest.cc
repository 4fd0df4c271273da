// Break signals at random moments of long runs: every run ends with
// "*Break*" and death by the same signal, or completes when the signal came
// after its last break check; files are closed and nothing is lost.
// (fault_matrix --signals 100 runs the same with more trials.)

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "faults/FaultRuns.h"

namespace ages::test::faults {
namespace {

TEST(SignalTest, BreaksAtRandomMomentsEndCleanly) {
  const int trials = 20;
  const SignalSummary summary = runSignalTrials(trials, 100000, 20261223);
  std::ostringstream table;
  printSignals(summary, table);
  std::cout << table.str();
  EXPECT_TRUE(summary.failures.empty()) << table.str();
  int total = 0;
  int broken = 0;
  for (const auto& [signal, outcomes] : summary.bySignal) {
    for (const auto& [outcome, count] : outcomes) {
      total += count;
      if (outcome == SignalOutcome::BrokeChartOld || outcome == SignalOutcome::BrokeChartPrefix ||
          outcome == SignalOutcome::BrokeChartComplete) {
        broken += count;
      }
    }
  }
  EXPECT_EQ(total, trials);
  // The delays are spread over the run, so most signals find it running.
  EXPECT_GT(broken, 0);
}

}  // namespace
}  // namespace ages::test::faults
