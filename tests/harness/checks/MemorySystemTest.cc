// The memory system answers as the real one does on the same folders, and
// keeps what the run writes.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/Board.h"
#include "harness/MemorySystem.h"
#include "harness/Raised.h"
#include "platform/posix/PosixSystem.h"
#include "support/PathText.h"

namespace ages::test {
namespace {

using platform::IoFault;
using platform::PathPresence;

// The same folders on both systems; the memory system's working folder has
// the temporary directory's path, so absolute answers compare as well.
struct TwinBoards {
  TwinBoards() {
    memory.makeFolder(real.path());
    memory.changeWorkingFolder(real.path());
    for (const char* folder : {"Data", "sub", "sub/Deeper"}) {
      std::filesystem::create_directory(real / folder);
      memory.makeFolder(folder);
    }
    for (const char* file : {"ages.cfg", "AGES.ANS", "ages.ans", "Data/Users.DAT"}) {
      writeFile(real / file, file);
      memory.writeFile(file, file);
    }
    for (const auto& [link, target] :
         {std::pair{"link.ans", "Data/Users.DAT"}, std::pair{"dangling", "made.txt"},
          std::pair{"loop", "loop"}}) {
      std::filesystem::create_symlink(target, real / link);
      memory.makeSymbolicLink(link, target);
    }
    std::filesystem::create_hard_link(real / "ages.cfg", real / "hard.cfg");
    memory.makeHardLink("hard.cfg", "ages.cfg");
  }

  // Runs the check with the host's working folder in the temporary directory.
  template <typename Check>
  void inBoth(Check&& check) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(real.path());
    check(host, std::string("host"));
    std::filesystem::current_path(previous);
    check(memory, std::string("memory"));
  }

  TempDir real;
  platform::PosixSystem host;
  MemorySystem memory;
};

const std::vector<std::string> PathTexts = {
    "data\\users.dat",
    "DATA/USERS.DAT",
    "Ages.Ans",
    "ages.ans",
    "missing\\x",
    "sub\\DEEPER\\new.txt",
    "link.ans",
    "LINK.ANS",
    "NUL",
    "con:",
    ".\\data\\..\\AGES.CFG",
    "data\\users.dat\\x",
    "*.ans",
    "sub\\",
    "dangling",
    "loop",
    "HARD.CFG",
};

TEST(MemorySystemTest, PathTextsResolveAsOnRealFolders) {
  TwinBoards boards;
  std::vector<std::vector<std::string>> answers;
  boards.inBoth([&](platform::System& system, const std::string&) {
    std::vector<std::string> seen;
    for (const std::string& text : PathTexts) {
      const ResolvedPath resolved = resolvePathText(system, text);
      seen.push_back(text + " -> " + std::to_string(static_cast<int>(resolved.problem)) + " " +
                     std::to_string(static_cast<int>(resolved.device)) + " " + resolved.hostPath +
                     " " + resolved.fullKey);
    }
    answers.push_back(seen);
  });
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[1], answers[0]);
}

// What each call answers for a host path, as one text.
std::string answersFor(platform::System& system, const std::string& path) {
  std::string seen = path + ":";
  platform::OpenResult opened = system.openForReading(path);
  seen += " read " + std::to_string(static_cast<int>(opened.fault));
  seen += opened.isCharacterDevice ? " device" : "";
  (void)opened.file.close();
  seen += " presence " + std::to_string(static_cast<int>(system.presenceAsSpelled(path)));
  seen += system.identityOfPath(path) ? " identity" : " none";
  seen += " list " + std::to_string(static_cast<int>(system.listDirectory(path).fault));
  return seen;
}

TEST(MemorySystemTest, FilesAndFoldersAnswerAsOnRealFolders) {
  TwinBoards boards;
  const std::vector<std::string> paths = {
      "ages.cfg",   "Data",     "Data/Users.DAT", "data/users.dat", "Data/missing", "missing/x",
      "ages.cfg/x", "link.ans", "dangling",       "loop",           "/dev/null",    "sub/Deeper/..",
      ".",
  };
  std::vector<std::vector<std::string>> answers;
  boards.inBoth([&](platform::System& system, const std::string&) {
    std::vector<std::string> seen;
    seen.reserve(paths.size());
    for (const std::string& path : paths) {
      seen.push_back(answersFor(system, path));
    }
    answers.push_back(seen);
  });
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[1], answers[0]);
}

TEST(MemorySystemTest, OpensThatCreateMakeWhatRealFoldersMake) {
  TwinBoards boards;
  struct Open {
    std::string path;
    bool forWriting;
  };
  const Open opens[] = {
      {"new.txt", true},  {"new.dat", false},  {"missing/new.txt", true},
      {"dangling", true}, {"Data", true},      {"Data", false},
      {"ages.cfg", true}, {"ages.cfg", false}, {"link.ans", false},
  };
  std::vector<std::vector<std::string>> answers;
  boards.inBoth([&](platform::System& system, const std::string&) {
    std::vector<std::string> seen;
    for (const Open& open : opens) {
      platform::OpenResult opened = open.forWriting ? system.openOrCreateForWriting(open.path)
                                                    : system.openOrCreateForReading(open.path);
      seen.push_back(open.path + " " + std::to_string(static_cast<int>(opened.fault)) +
                     (opened.created ? " created" : "") + (opened.file.isOpen() ? " open" : ""));
      (void)opened.file.close();
    }
    for (const char* name : {"new.txt", "new.dat", "made.txt", "missing"}) {
      seen.push_back(std::string(name) +
                     (system.presenceAsSpelled(name) == PathPresence::Exists ? " exists" : ""));
    }
    // Hard links and symbolic links lead to the file they name.
    seen.push_back(system.identityOfPath("hard.cfg") == system.identityOfPath("ages.cfg")
                       ? "hard link: same"
                       : "hard link: other");
    seen.push_back(system.identityOfPath("link.ans") == system.identityOfPath("Data/Users.DAT")
                       ? "link: same"
                       : "link: other");
    seen.push_back(system.identityOfPath("AGES.ANS") == system.identityOfPath("ages.ans")
                       ? "two spellings: same"
                       : "two spellings: other");
    answers.push_back(seen);
  });
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[1], answers[0]);
  EXPECT_EQ(boards.memory.openDescriptors(), 0U);
}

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

// A write lock belongs to one open of a file: another open of it, under
// any of its names, meets a conflict until the holder is closed; an open for
// reading takes none. What an open says of its kind tells a plain file from
// a device.
TEST(MemorySystemTest, AWriteLockHoldsAgainstEveryOtherOpenUntilItsClose) {
  TwinBoards boards;
  boards.inBoth([](platform::System& system, const std::string& name) {
    SCOPED_TRACE(name);
    platform::OpenResult first = system.openOrCreateForWriting("AGES.ANS");
    platform::OpenResult second = system.openOrCreateForWriting("AGES.ANS");
    platform::OpenResult other = system.openOrCreateForWriting("ages.ans");
    platform::OpenResult reading = system.openForReading("AGES.ANS");
    platform::OpenResult null = system.openOrCreateForWriting("/dev/null");
    ASSERT_EQ(first.fault, IoFault::None);
    ASSERT_EQ(second.fault, IoFault::None);
    EXPECT_TRUE(first.isRegularFile);
    EXPECT_FALSE(null.isRegularFile);
    using platform::LockAnswer;
    auto answer = [&](const platform::OpenResult& opened) {
      return system.lockForWriting(opened.file).answer;
    };
    EXPECT_EQ(answer(first), LockAnswer::Held);
    EXPECT_EQ(answer(first), LockAnswer::Held);  // held already
    EXPECT_EQ(answer(second), LockAnswer::HeldElsewhere);
    EXPECT_EQ(answer(other), LockAnswer::Held);  // another file
    const platform::LockResult unwritable = system.lockForWriting(reading.file);
    EXPECT_EQ(unwritable.answer, LockAnswer::Failed);
    EXPECT_EQ(unwritable.fault, IoFault::Refused);
    EXPECT_EQ(first.file.close(), IoFault::None);
    EXPECT_EQ(answer(second), LockAnswer::Held);
    // A hard link is the same file.
    platform::OpenResult linked = system.openOrCreateForWriting("hard.cfg");
    platform::OpenResult config = system.openOrCreateForWriting("ages.cfg");
    EXPECT_EQ(answer(linked), LockAnswer::Held);
    EXPECT_EQ(answer(config), LockAnswer::HeldElsewhere);
  });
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
