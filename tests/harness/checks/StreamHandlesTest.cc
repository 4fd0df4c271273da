// Every system marks a handle as a stream exactly where it reaches one
// (standard output, the terminal, a device, a FIFO), since a stream's
// writes may wait on a reader and a file's never do: here the real system,
// and a faulting system in front of it and of the memory system, on real
// files in a temporary directory and the real /dev/null. The memory system
// alone is StreamHandlesMemoryTest.cc.

#include <gtest/gtest.h>

#include <string>

#include "harness/Board.h"
#include "harness/FaultySystem.h"
#include "harness/MemorySystem.h"
#include "harness/Raised.h"
#include "harness/checks/StreamsMarked.h"

namespace ages::test {
namespace {

TEST(StreamHandles, TheRealSystemMarksItsStreams) {
  TempDir folder;
  expectStreamsMarked(hostSystem(), folder.path());
}

TEST(StreamHandles, AFaultySystemKeepsTheFlagOfTheHandlesBehindIt) {
  MemorySystem memory;
  memory.makeFolder("/board");
  memory.setControllingTerminal(true);
  FaultySettings attached;
  attached.detached = false;
  FaultySystem system(memory, {}, attached);
  expectStreamsMarked(system, "/board");
  EXPECT_TRUE(system.openControllingTerminal().isStream());
  TempDir folder;
  FaultySystem onHost(hostSystem());
  expectStreamsMarked(onHost, folder.path());
}

}  // namespace
}  // namespace ages::test
