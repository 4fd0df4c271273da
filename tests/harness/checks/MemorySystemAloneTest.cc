// The memory system on its own: listings, reads and writes of what it
// stores, its devices and FIFOs, the modes it obeys, and the output it keeps
// with its break markers. Its answers compared with the real system's on the
// same folders are MemorySystemTest.cc.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/MemorySystem.h"

namespace ages::test {
namespace {

using platform::IoFault;
using platform::PathPresence;

TEST(MemorySystemTest, ListingsComeInTheOrderTheNamesWereMade) {
  MemorySystem system;
  for (const char* name : {"b", "C", "a"}) {
    system.writeFile(std::string("/f/") + name, "");
  }
  EXPECT_EQ(system.listDirectory("/f").names, (std::vector<std::string>{"b", "C", "a"}));
  EXPECT_EQ(system.namesIn("/f"), (std::vector<std::string>{"C", "a", "b"}));
}

TEST(MemorySystemTest, ReadsGiveStoredBytesThenZerosUpToTheLength) {
  MemorySystem system;
  system.writeFile("/stored", "abcdef");
  system.writeSparseFile("/sparse", 10);
  platform::OpenResult stored = system.openForReading("/stored");
  platform::OpenResult sparse = system.openForReading("/sparse");
  ASSERT_EQ(stored.fault, IoFault::None);
  ASSERT_EQ(sparse.fault, IoFault::None);
  std::string buffer(4, 'x');
  const std::span<char> into(buffer.data(), buffer.size());

  struct Read {
    const platform::FileHandle* file;
    std::uint64_t offset;
    std::size_t count;
    std::string bytes;
  };
  const Read reads[] = {
      {&stored.file, 0, 4, "abcd"},
      {&stored.file, 4, 2, std::string("ef") + "cd"},  // a short read leaves the rest
      {&stored.file, 6, 0, "abcd"},
      {&stored.file, 1ULL << 40, 0, "abcd"},
      {&sparse.file, 8, 2, std::string(2, '\0') + "cd"},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.offset);
    buffer = "abcd";
    const platform::TransferResult result = system.readAt(*read.file, into, read.offset);
    EXPECT_EQ(result.fault, IoFault::None);
    EXPECT_EQ(result.count, read.count);
    EXPECT_EQ(buffer, read.bytes);
  }
  EXPECT_EQ(system.readAt(stored.file, into, 1ULL << 63).fault, IoFault::BadOffset);

  // Reads in sequence go on where the last ended.
  std::string sequence;
  for (;;) {
    const platform::TransferResult result = system.readNext(stored.file, into);
    if (result.count == 0) {
      break;
    }
    sequence.append(buffer.data(), result.count);
  }
  EXPECT_EQ(sequence, "abcdef");
  EXPECT_EQ(system.fileContents("/sparse"), std::string(10, '\0'));
  EXPECT_EQ(system.fileSize("/sparse"), 10U);
  EXPECT_EQ(system.fileSize("/"), std::nullopt);
}

TEST(MemorySystemTest, WritesStoreWhatFitsAndCutsEmpty) {
  MemorySystem system;
  system.writeFile("/chart", "old contents");
  platform::OpenResult chart = system.openOrCreateForWriting("/chart");
  ASSERT_EQ(chart.fault, IoFault::None);
  EXPECT_FALSE(chart.created);
  // Opening for writing changes nothing; writing overwrites from the start.
  EXPECT_EQ(system.fileContents("/chart"), "old contents");
  const std::string bytes = "NEW";
  EXPECT_EQ(system.writeAll(chart.file, bytes).count, 3U);
  EXPECT_EQ(system.fileContents("/chart"), "NEW contents");
  EXPECT_EQ(system.cutToEmpty(chart.file), IoFault::None);
  EXPECT_EQ(system.fileContents("/chart"), "");

  system.setFileSizeLimit(5);
  const platform::TransferResult more = system.writeAll(chart.file, bytes);
  EXPECT_EQ(more.count, 2U);  // after the 3 already written
  EXPECT_EQ(more.fault, IoFault::TooLarge);
  EXPECT_EQ(system.fileContents("/chart"), std::string(3, '\0') + "NE");

  // A read-only handle takes no writes; a write-only one gives no reads.
  platform::OpenResult reading = system.openForReading("/chart");
  EXPECT_EQ(system.writeAll(reading.file, bytes).fault, IoFault::Refused);
  std::string buffer(4, '\0');
  EXPECT_EQ(system.readAt(chart.file, std::span<char>(buffer.data(), buffer.size()), 0).fault,
            IoFault::Refused);

  EXPECT_EQ(system.openDescriptors(), 2U);
  EXPECT_EQ(chart.file.close(), IoFault::None);
  EXPECT_EQ(reading.file.close(), IoFault::None);
  EXPECT_EQ(reading.file.close(), IoFault::None);  // an empty handle closes nothing
  EXPECT_EQ(system.openDescriptors(), 0U);
}

TEST(MemorySystemTest, DevicesAndFifosAnswerAsTheirKind) {
  MemorySystem system;
  system.makeFifo("/fifo");
  const std::string bytes = "chart";
  std::string buffer(4, '\0');
  const std::span<char> into(buffer.data(), buffer.size());

  platform::OpenResult null = system.openOrCreateForWriting("/dev/null");
  EXPECT_TRUE(null.isCharacterDevice);
  EXPECT_EQ(system.writeAll(null.file, bytes).count, bytes.size());
  platform::OpenResult full = system.openOrCreateForWriting("/dev/full");
  EXPECT_TRUE(full.isCharacterDevice);
  EXPECT_EQ(system.writeAll(full.file, bytes).fault, IoFault::NoSpace);
  // No terminal, and no reader at a FIFO: nothing waits.
  EXPECT_EQ(system.openOrCreateForWriting("/dev/tty").fault, IoFault::NoDevice);
  EXPECT_EQ(system.openOrCreateForWriting("/fifo").fault, IoFault::NoDevice);
  EXPECT_FALSE(system.openControllingTerminal().isOpen());

  platform::OpenResult fifo = system.openOrCreateForReading("/fifo");
  ASSERT_EQ(fifo.fault, IoFault::None);
  EXPECT_FALSE(fifo.isCharacterDevice);
  EXPECT_EQ(system.readAt(fifo.file, into, 0).fault, IoFault::Unpositionable);
  EXPECT_EQ(system.readNext(fifo.file, into).count, 0U);
}

TEST(MemorySystemTest, ModesAreObeyed) {
  MemorySystem system;
  system.writeFile("/locked/inside", "x");
  system.writeFile("/closed/inside", "x");
  system.writeFile("/fixed/file", "x");
  system.writeFile("/readonly", "x");
  system.writeFile("/writeonly", "x");
  system.setPermissions("/locked", {.read = false, .write = true, .search = true});
  system.setPermissions("/closed", {.read = true, .write = true, .search = false});
  system.setPermissions("/fixed", {.read = true, .write = false, .search = true});
  system.setPermissions("/readonly", {.read = true, .write = false, .search = true});
  system.setPermissions("/writeonly", {.read = false, .write = true, .search = true});

  // A folder that cannot be listed still lets its names be reached.
  EXPECT_EQ(system.listDirectory("/locked").fault, IoFault::Refused);
  EXPECT_EQ(system.presenceAsSpelled("/locked/inside"), PathPresence::Exists);
  EXPECT_EQ(system.presenceAsSpelled("/locked/other"), PathPresence::Missing);
  // One that cannot be searched tells nothing of what is in it.
  EXPECT_EQ(system.presenceAsSpelled("/closed/inside"), PathPresence::Unknown);
  EXPECT_EQ(system.openForReading("/closed/inside").fault, IoFault::Refused);
  // A folder that cannot be written takes no new name.
  EXPECT_EQ(system.openOrCreateForWriting("/fixed/new").fault, IoFault::Refused);
  EXPECT_FALSE(system.exists("/fixed/new"));
  EXPECT_EQ(system.openOrCreateForWriting("/readonly").fault, IoFault::Refused);
  // A file that may be written but not read is refused for reading, and
  // the answer says it may be written; it is not opened.
  const platform::OpenResult writeOnly = system.openOrCreateForReading("/writeonly");
  EXPECT_EQ(writeOnly.fault, IoFault::Refused);
  EXPECT_TRUE(writeOnly.writableWhenRefused);
  EXPECT_FALSE(writeOnly.file.isOpen());
  EXPECT_EQ(writeOnly.identity, system.identityOfPath("/writeonly"));
}

TEST(MemorySystemTest, OutputIsKeptAndAMarkerAsksForABreakOnce) {
  MemorySystem system;
  system.requestBreakWhenOutputHolds("User: 10 ", SIGINT);
  // Two handles on standard output write to the one stream.
  const platform::FileHandle output = system.standardOutputStream();
  const platform::FileHandle again = system.standardOutputStream();
  const auto write = [&](const platform::FileHandle& stream, std::string_view bytes) {
    const platform::StreamWrite written =
        system.writeToStream(stream, bytes, std::chrono::milliseconds(0));
    EXPECT_TRUE(written.finished);
    EXPECT_EQ(written.count, bytes.size());
  };
  write(output, "Processing User:");
  EXPECT_EQ(system.breakRequests().load(), 0);
  write(again, " 10");
  EXPECT_EQ(system.breakRequests().load(), 0);
  write(output, " 20 ");
  EXPECT_EQ(system.breakRequests().exchange(0), SIGINT);
  write(again, "User: 10 ");
  EXPECT_EQ(system.breakRequests().load(), 0);
  EXPECT_EQ(system.standardOutput(), "Processing User: 10 20 User: 10 ");
  // Redirected, standard output is no terminal to stand on.
  EXPECT_EQ(system.jobStandingOn(output), platform::JobStanding::Outside);
  system.setStandardStreamsAreTerminals(true, true);
  EXPECT_EQ(system.jobStandingOn(output), platform::JobStanding::Foreground);
  system.setBackgroundJob(true);
  EXPECT_EQ(system.jobStandingOn(again), platform::JobStanding::Background);
}

}  // namespace
}  // namespace ages::test
