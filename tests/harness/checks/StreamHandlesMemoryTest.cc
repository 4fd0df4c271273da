// The memory system marks a handle as a stream exactly where it reaches one
// (standard output, the terminal, a device, a FIFO), as the real system
// does (StreamHandlesTest.cc).

#include <gtest/gtest.h>

#include "harness/MemorySystem.h"
#include "harness/checks/StreamsMarked.h"

namespace ages::test {
namespace {

TEST(StreamHandles, TheMemorySystemMarksItsStreamsAndItsTerminal) {
  MemorySystem system;
  system.makeFolder("/board");
  expectStreamsMarked(system, "/board");
  system.setControllingTerminal(true);
  EXPECT_TRUE(system.openControllingTerminal().isStream());
}

}  // namespace
}  // namespace ages::test
