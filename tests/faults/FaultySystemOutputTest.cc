// The standard output of the system that faults chosen calls, in front of
// the real system: it keeps what is written, and the actions on its writes
// do what they say. Its calls on real files are FaultySystemTest.cc.

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "harness/FaultySystem.h"
#include "harness/Raised.h"

namespace ages::test {
namespace {

// Standard output is kept; a failed write loses its own bytes, a shortened
// one loses nothing.
TEST(FaultySystemTest, StandardOutputWritesAreKeptLostOrSplit) {
  FaultySystem system(hostSystem(),
                      {FaultRule{CallKind::StandardOutput, 2, "", FaultAction::Fail},
                       FaultRule{CallKind::StandardOutput, 3, "", FaultAction::Shorten}});
  const platform::FileHandle output = system.standardOutputStream();
  const auto write = [&](std::string_view bytes) {
    return system.writeToStream(output, bytes, std::chrono::milliseconds(0));
  };
  EXPECT_TRUE(write("one ").finished);
  EXPECT_FALSE(write("two ").finished);
  EXPECT_EQ(write("three").count, 5U);
  EXPECT_EQ(system.standardOutput(), "one three");
  EXPECT_EQ(system.callCount(CallKind::StandardOutput), 3);
  EXPECT_FALSE(system.standardOutputIsTerminal());
  EXPECT_FALSE(system.standardInputIsTerminal());
  EXPECT_FALSE(system.openControllingTerminal().isOpen());
}

}  // namespace
}  // namespace ages::test
