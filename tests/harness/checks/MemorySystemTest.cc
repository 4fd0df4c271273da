// The memory system answers as the real one does on the same folders. What
// it does on its own is MemorySystemAloneTest.cc.

#include <gtest/gtest.h>

#include <filesystem>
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
  // Builds both trees step by step from the same lists, parents before children: sub comes before
  // sub/Deeper, and Data before Data/Users.DAT. An entry added on one side only would make the
  // comparisons below differ.
  TwinBoards() {
    memory.makeFolder(real.path());
    // Set before anything else is made, so that the relative names given to the memory system land
    // under the same folder as real / name does on the host.
    memory.changeWorkingFolder(real.path());
    for (const char* folder : {"Data", "sub", "sub/Deeper"}) {
      std::filesystem::create_directory(real / folder);
      memory.makeFolder(folder);
    }
    // Each file holds its own name as its contents. AGES.ANS and ages.ans differ only in case, so
    // a lookup that ignores case has two candidates to choose from.
    for (const char* file : {"ages.cfg", "AGES.ANS", "ages.ans", "Data/Users.DAT"}) {
      writeFile(real / file, file);
      memory.writeFile(file, file);
    }
    // Three kinds of link: one that leads to a file, one whose target does not exist yet, and one
    // that leads to itself and so never resolves.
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
    // The working folder belongs to the whole process, so it is put back before the memory
    // system's turn, which does not use it. The host is checked first: where a check appends to a
    // list, entry 0 is the host's and entry 1 the memory system's.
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

// Texts with either slash, in right and wrong case, through links, with device names, a wildcard,
// a trailing separator, a step through "..", a file used as a folder, and names that do not exist.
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

// No expected answers are written down here: whatever the host gives is the standard, so the
// memory system must match it even for texts that fail.
TEST(MemorySystemTest, PathTextsResolveAsOnRealFolders) {
  TwinBoards boards;
  std::vector<std::vector<std::string>> answers;
  boards.inBoth([&](platform::System& system, const std::string&) {
    std::vector<std::string> seen;
    for (const std::string& text : PathTexts) {
      // Problem and device go in as numbers beside the two path strings, so one comparison covers
      // the whole result and a mismatch prints the text it came from.
      const ResolvedPath resolved = resolvePathText(system, text);
      seen.push_back(text + " -> " + std::to_string(static_cast<int>(resolved.problem)) + " " +
                     std::to_string(static_cast<int>(resolved.device)) + " " + resolved.hostPath +
                     " " + resolved.fullKey);
    }
    answers.push_back(seen);
  });
  // Stops here if an answer list is missing, since the next line indexes both.
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[1], answers[0]);
}

// What each call answers for a host path, as one text.
std::string answersFor(platform::System& system, const std::string& path) {
  // A refused open does not end the questions: the remaining calls are asked of every path, so
  // failures are compared as fully as successes.
  std::string seen = path + ":";
  platform::OpenResult opened = system.openForReading(path);
  seen += " read " + std::to_string(static_cast<int>(opened.fault));
  seen += opened.isCharacterDevice ? " device" : "";
  (void)opened.file.close();
  seen += " presence " + std::to_string(static_cast<int>(system.presenceAsSpelled(path)));
  // Only whether there is an identity is noted, because the two systems need not give the same
  // file equal identities.
  seen += system.identityOfPath(path) ? " identity" : " none";
  seen += " list " + std::to_string(static_cast<int>(system.listDirectory(path).fault));
  return seen;
}

TEST(MemorySystemTest, FilesAndFoldersAnswerAsOnRealFolders) {
  TwinBoards boards;
  // Besides plain files and folders, these hold a wrong-case spelling, a missing parent, a file
  // used as a folder, a device, and the links that dangle or loop.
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
  // The order matters, as each open sees what the earlier ones left behind. Opening "dangling" for
  // writing goes through a link to made.txt, which is why that name is looked up afterwards.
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
    // "missing" is asked about to show whether the open of missing/new.txt made its parent folder.
    for (const char* name : {"new.txt", "new.dat", "made.txt", "missing"}) {
      seen.push_back(std::string(name) +
                     (system.presenceAsSpelled(name) == PathPresence::Exists ? " exists" : ""));
    }
    // Hard links and symbolic links lead to the file they name.
    seen.push_back(system.identityOfPath("hard.cfg") == system.identityOfPath("ages.cfg")
                       ? "hard link: same"
                       : "hard link: other");
    // Identities are compared within one system, and just the outcome is recorded, so the texts
    // can match across systems whatever the identities are.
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
  // Each handle was closed inside the loop, so a count above zero would mean that a close, or a
  // failed open, left a descriptor behind.
  EXPECT_EQ(boards.memory.openDescriptors(), 0U);
}

// A write lock belongs to one open of a file: another open of it, under
// any of its names, meets a conflict until the holder is closed; an open for
// reading takes none. What an open says of its kind tells a plain file from
// a device.
TEST(MemorySystemTest, AWriteLockHoldsAgainstEveryOtherOpenUntilItsClose) {
  // Unlike the tests above, this one states the expected answers itself and holds each system to
  // them in turn.
  TwinBoards boards;
  boards.inBoth([](platform::System& system, const std::string& name) {
    SCOPED_TRACE(name);
    platform::OpenResult first = system.openOrCreateForWriting("AGES.ANS");
    platform::OpenResult second = system.openOrCreateForWriting("AGES.ANS");
    platform::OpenResult other = system.openOrCreateForWriting("ages.ans");
    platform::OpenResult reading = system.openForReading("AGES.ANS");
    platform::OpenResult null = system.openOrCreateForWriting("/dev/null");
    // A failed assertion returns from this lambda alone, so the working folder is still restored
    // and the other system still checked.
    ASSERT_EQ(first.fault, IoFault::None);
    ASSERT_EQ(second.fault, IoFault::None);
    EXPECT_TRUE(first.isRegularFile);
    EXPECT_FALSE(null.isRegularFile);
    using platform::LockAnswer;
    // Asks for the lock through the handle of one particular open, so first and second count as
    // rivals although they name the same file.
    auto answer = [&](const platform::OpenResult& opened) {
      return system.lockForWriting(opened.file).answer;
    };
    EXPECT_EQ(answer(first), LockAnswer::Held);
    EXPECT_EQ(answer(first), LockAnswer::Held);  // held already
    EXPECT_EQ(answer(second), LockAnswer::HeldElsewhere);
    EXPECT_EQ(answer(other), LockAnswer::Held);  // another file
    // The handle opened for reading cannot take the lock, and this shows as a failure with a
    // fault, distinct from a conflict with another holder.
    const platform::LockResult unwritable = system.lockForWriting(reading.file);
    EXPECT_EQ(unwritable.answer, LockAnswer::Failed);
    EXPECT_EQ(unwritable.fault, IoFault::Refused);
    // Closing the holder is the only release used here; second, refused a moment ago, then gets
    // the lock without being reopened.
    EXPECT_EQ(first.file.close(), IoFault::None);
    EXPECT_EQ(answer(second), LockAnswer::Held);
    // A hard link is the same file.
    platform::OpenResult linked = system.openOrCreateForWriting("hard.cfg");
    // Both names are opened before either lock is asked for, so the conflict comes from the lock
    // on the shared file and not from the opening.
    platform::OpenResult config = system.openOrCreateForWriting("ages.cfg");
    EXPECT_EQ(answer(linked), LockAnswer::Held);
    EXPECT_EQ(answer(config), LockAnswer::HeldElsewhere);
  });
}

}  // namespace
}  // namespace ages::test
