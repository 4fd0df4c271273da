// Every system marks a handle as a stream exactly where it reaches one
// (standard output, the terminal, a device, a FIFO), since a stream's
// writes may wait on a reader and a file's never do.

#include <gtest/gtest.h>

#include <string>

#include "harness/Board.h"
#include "harness/FaultySystem.h"
#include "harness/MemorySystem.h"
#include "harness/Raised.h"

namespace ages::test {
namespace {

// Opens a file, a device and standard output on the system, and checks the
// stream flag of each handle it hands out.
void expectStreamsMarked(platform::System& system, const std::string& folder) {
  platform::OpenResult file = system.openOrCreateForWriting(folder + "/chart.ans");
  ASSERT_EQ(file.fault, platform::IoFault::None);
  EXPECT_FALSE(file.file.isStream());
  platform::OpenResult device = system.openOrCreateForWriting("/dev/null");
  ASSERT_EQ(device.fault, platform::IoFault::None);
  EXPECT_TRUE(device.file.isStream());
  const platform::FileHandle output = system.standardOutputStream();
  ASSERT_TRUE(output.isOpen());
  EXPECT_TRUE(output.isStream());
}

TEST(StreamHandles, TheRealSystemMarksItsStreams) {
  TempDir folder;
  expectStreamsMarked(hostSystem(), folder.path());
}

TEST(StreamHandles, TheMemorySystemMarksItsStreamsAndItsTerminal) {
  MemorySystem system;
  system.makeFolder("/board");
  expectStreamsMarked(system, "/board");
  system.setControllingTerminal(true);
  EXPECT_TRUE(system.openControllingTerminal().isStream());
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
