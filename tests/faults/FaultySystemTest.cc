// The system that faults chosen calls, over real files in a temporary
// directory: each action does what it says to the call it picks and to no
// other, the log tells the calls apart by kind and path, and every file it
// opened is closed through it. Also the scoped working folder the in-process
// runs use. Its standard output is FaultySystemOutputTest.cc.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/Board.h"
#include "harness/FaultySystem.h"
#include "harness/Raised.h"
#include "harness/WorkingFolder.h"

namespace ages::test {
namespace {

using platform::IoFault;

std::span<const char> bytesOf(const std::string& text) {
  return {text.data(), text.size()};
}

TEST(FaultySystemTest, FailsOnlyTheNthCallOfItsKindOnItsPath) {
  TempDir dir;
  writeFile(dir / "a.txt", "aaaa");
  writeFile(dir / "b.txt", "bbbb");
  FaultySystem system(hostSystem(),
                      {FaultRule{CallKind::Open, 2, "b.txt", FaultAction::Fail, IoFault::Refused}});
  std::vector<IoFault> answers;
  for (const char* name : {"a.txt", "b.txt", "a.txt", "b.txt", "b.txt"}) {
    platform::OpenResult opened = system.openForReading(dir / name);
    answers.push_back(opened.fault);
    EXPECT_EQ(opened.file.isOpen(), opened.fault == IoFault::None) << name;
  }
  const std::vector<IoFault> expected{IoFault::None, IoFault::None, IoFault::None, IoFault::Refused,
                                      IoFault::None};
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(system.callCount(CallKind::Open), 5);
  EXPECT_EQ(system.callCount(CallKind::Open, "b.txt"), 3);
  EXPECT_EQ(system.callCount(CallKind::Open, dir / "a.txt"), 2);
  EXPECT_EQ(system.rulesFired(), std::vector<bool>{true});
  EXPECT_TRUE(system.openFiles().empty());
  // Four opens made it through, each with its identity and its close.
  EXPECT_EQ(system.callCount(CallKind::OpenedIdentity), 4);
  EXPECT_EQ(system.callCount(CallKind::Close), 4);
}

TEST(FaultySystemTest, LaterCallsOnAFileCountAsItsPath) {
  TempDir dir;
  writeFile(dir / "a.txt", "aaaa");
  writeFile(dir / "b.txt", "bbbb");
  FaultySystem system(hostSystem(), {FaultRule{CallKind::ReadAt, 2, "b.txt", FaultAction::Fail,
                                               IoFault::DeviceFailure}});
  platform::OpenResult a = system.openForReading(dir / "a.txt");
  platform::OpenResult b = system.openForReading(dir / "b.txt");
  char buffer[4];
  std::vector<IoFault> answers;
  for (const platform::FileHandle* file : {&a.file, &b.file, &a.file, &b.file, &b.file}) {
    answers.push_back(system.readAt(*file, buffer, 0).fault);
  }
  const std::vector<IoFault> expected{IoFault::None, IoFault::None, IoFault::None,
                                      IoFault::DeviceFailure, IoFault::None};
  EXPECT_EQ(answers, expected);
  const LoggedCall& failed = system.log()[system.log().size() - 2];
  EXPECT_EQ(failed.kind, CallKind::ReadAt);
  EXPECT_EQ(failed.path, b.file.isOpen() ? dir / "b.txt" : "");
  EXPECT_TRUE(failed.faulted);
  EXPECT_EQ(failed.count, 0U);
  EXPECT_EQ(system.openFiles().size(), 2U);
}

// A failure found after the open itself closes what was opened, and a file
// the open created stays, empty, as the system behind left it.
TEST(FaultySystemTest, AFailedIdentityClosesTheOpenedFile) {
  TempDir dir;
  FaultySystem system(hostSystem(), {FaultRule{CallKind::OpenedIdentity, 1, "", FaultAction::Fail,
                                               IoFault::NoSpace}});
  const platform::OpenResult opened = system.openOrCreateForWriting(dir / "new.txt");
  EXPECT_EQ(opened.fault, IoFault::NoSpace);
  EXPECT_FALSE(opened.file.isOpen());
  EXPECT_TRUE(system.openFiles().empty());
  EXPECT_EQ(readFile(dir / "new.txt"), "");
  // The identity of the next open is not touched.
  platform::OpenResult again = system.openOrCreateForWriting(dir / "new.txt");
  EXPECT_EQ(again.fault, IoFault::None);
  EXPECT_EQ(system.openFiles(), std::vector<std::string>{dir / "new.txt"});
  EXPECT_EQ(again.file.close(), IoFault::None);
  EXPECT_TRUE(system.openFiles().empty());
}

// A shortened transfer moves fewer bytes in its first part; the caller sees
// the whole transfer where the interface promises it, and a short read where
// it promises one read.
TEST(FaultySystemTest, AShortenedTransferIsContinued) {
  TempDir dir;
  const std::string text = "0123456789";
  writeFile(dir / "in.txt", text);
  struct Case {
    CallKind kind;
    std::size_t shortenTo;
    std::size_t expectedCount;
  };
  const Case cases[] = {
      {CallKind::ReadAt, 0, text.size() - 2},          // two calls behind, whole answer
      {CallKind::ReadAt, 3, text.size() - 2},          // the same with a chosen first part
      {CallKind::ReadNext, 0, (text.size() - 2) / 2},  // one read: the first part
      {CallKind::ReadNext, 3, 3},
      {CallKind::ReadNext, 100, text.size() - 3},  // at least one byte less than asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(callKindName(c.kind)) + " to " + std::to_string(c.shortenTo));
    FaultRule rule{c.kind, 1, "in.txt", FaultAction::Shorten};
    rule.shortenTo = c.shortenTo;
    FaultySystem system(hostSystem(), {rule});
    platform::OpenResult in = system.openForReading(dir / "in.txt");
    std::string buffer(text.size() - 2, '-');
    const platform::TransferResult got = c.kind == CallKind::ReadAt
                                             ? system.readAt(in.file, buffer, 2)
                                             : system.readNext(in.file, buffer);
    EXPECT_EQ(got.fault, IoFault::None);
    ASSERT_EQ(got.count, c.expectedCount);
    const std::size_t from = c.kind == CallKind::ReadAt ? 2 : 0;
    EXPECT_EQ(buffer.substr(0, got.count), text.substr(from, got.count));
    if (c.kind == CallKind::ReadNext) {
      // The next read continues where the short one stopped.
      std::string rest(text.size(), '-');
      const platform::TransferResult next = system.readNext(in.file, rest);
      EXPECT_EQ(rest.substr(0, next.count), text.substr(got.count));
    }
  }
  FaultySystem system(hostSystem(), {FaultRule{CallKind::Write, 1, "", FaultAction::Shorten}});
  {
    platform::OpenResult out = system.openOrCreateForWriting(dir / "out.txt");
    const platform::TransferResult wrote = system.writeAll(out.file, bytesOf(text));
    EXPECT_EQ(wrote.fault, IoFault::None);
    EXPECT_EQ(wrote.count, text.size());
  }
  EXPECT_EQ(readFile(dir / "out.txt"), text);
}

// The disk fills up at the chosen write: half of it is stored, and no later
// write on any file stores anything.
TEST(FaultySystemTest, AFullDiskStoresHalfAWriteAndNothingAfter) {
  TempDir dir;
  FaultySystem system(hostSystem(), {FaultRule{CallKind::Write, 2, "", FaultAction::FillUp}});
  platform::OpenResult out = system.openOrCreateForWriting(dir / "out.txt");
  platform::OpenResult other = system.openOrCreateForWriting(dir / "other.txt");
  const std::string first = "first-";
  const std::string second = "0123456789";
  struct Step {
    const platform::FileHandle* file;
    const std::string* bytes;
    std::size_t stored;
    IoFault fault;
  };
  const Step steps[] = {
      {&out.file, &first, first.size(), IoFault::None},
      {&out.file, &second, second.size() / 2, IoFault::NoSpace},
      {&out.file, &second, 0, IoFault::NoSpace},
      {&other.file, &first, 0, IoFault::NoSpace},
  };
  for (const Step& step : steps) {
    const platform::TransferResult wrote = system.writeAll(*step.file, bytesOf(*step.bytes));
    EXPECT_EQ(wrote.count, step.stored);
    EXPECT_EQ(wrote.fault, step.fault);
  }
  EXPECT_EQ(readFile(dir / "out.txt"), first + second.substr(0, second.size() / 2));
  EXPECT_EQ(readFile(dir / "other.txt"), "");
}

// A failed close answers its fault and still closes; a failed cut or write
// leaves the file as it was.
TEST(FaultySystemTest, FailedCutsWritesAndClosesAnswerTheirFault) {
  TempDir dir;
  writeFile(dir / "f.txt", "old");
  FaultySystem system(
      hostSystem(),
      {FaultRule{CallKind::Cut, 1, "f.txt", FaultAction::Fail, IoFault::ReadOnlyMedium},
       FaultRule{CallKind::Write, 1, "f.txt", FaultAction::Fail, IoFault::TooLarge},
       FaultRule{CallKind::Close, 1, "f.txt", FaultAction::Fail, IoFault::DeviceFailure}});
  platform::OpenResult file = system.openOrCreateForWriting(dir / "f.txt");
  EXPECT_EQ(system.cutToEmpty(file.file), IoFault::ReadOnlyMedium);
  EXPECT_EQ(system.writeAll(file.file, bytesOf("new")).fault, IoFault::TooLarge);
  EXPECT_EQ(file.file.close(), IoFault::DeviceFailure);
  EXPECT_TRUE(system.openFiles().empty());
  EXPECT_EQ(readFile(dir / "f.txt"), "old");
  EXPECT_EQ(system.rulesFired(), (std::vector<bool>{true, true, true}));
  std::vector<IoFault> logged;
  for (const LoggedCall& call : system.log()) {
    logged.push_back(call.fault);
  }
  const std::vector<IoFault> expected{IoFault::None, IoFault::None, IoFault::ReadOnlyMedium,
                                      IoFault::TooLarge, IoFault::DeviceFailure};
  EXPECT_EQ(logged, expected);
}

TEST(FaultySystemTest, AHandleDroppedWithoutCloseIsClosedThroughIt) {
  TempDir dir;
  FaultySystem system(hostSystem());
  {
    platform::OpenResult file = system.openOrCreateForWriting(dir / "f.txt");
    EXPECT_EQ(system.openFiles().size(), 1U);
  }
  EXPECT_TRUE(system.openFiles().empty());
  EXPECT_EQ(system.callCount(CallKind::Close, "f.txt"), 1);
}

TEST(FaultySystemTest, ABreakRequestComesWithTheChosenCallAndStallsGoOn) {
  TempDir dir;
  writeFile(dir / "f.txt", "abc");
  FaultySystem system(hostSystem(), {FaultRule{CallKind::ReadNext, 2, "", FaultAction::Break,
                                               IoFault::None, 0, std::chrono::milliseconds(0), 15},
                                     FaultRule{CallKind::ReadNext, 1, "", FaultAction::Stall,
                                               IoFault::None, 0, std::chrono::milliseconds(1)}});
  platform::OpenResult file = system.openForReading(dir / "f.txt");
  char buffer[1];
  EXPECT_EQ(system.readNext(file.file, buffer).count, 1U);
  EXPECT_EQ(system.breakRequests().load(), 0);
  EXPECT_EQ(system.readNext(file.file, buffer).count, 1U);
  EXPECT_EQ(system.breakRequests().load(), 15);
  EXPECT_EQ(system.rulesFired(), (std::vector<bool>{true, true}));
}

TEST(FaultySystemTest, FailedPathQuestionsAnswerNothing) {
  TempDir dir;
  writeFile(dir / "f.txt", "");
  FaultySystem system(hostSystem(),
                      {FaultRule{CallKind::Identity, 1, "", FaultAction::Fail},
                       FaultRule{CallKind::Presence, 1, "", FaultAction::Fail},
                       FaultRule{CallKind::Listing, 1, "", FaultAction::Fail, IoFault::Refused},
                       FaultRule{CallKind::WorkingFolder, 1, "", FaultAction::Fail}});
  EXPECT_FALSE(system.identityOfPath(dir / "f.txt"));
  EXPECT_TRUE(system.identityOfPath(dir / "f.txt"));
  EXPECT_EQ(system.presenceAsSpelled(dir / "f.txt"), platform::PathPresence::Unknown);
  EXPECT_EQ(system.presenceAsSpelled(dir / "f.txt"), platform::PathPresence::Exists);
  EXPECT_EQ(system.listDirectory(dir.path()).fault, IoFault::Refused);
  EXPECT_EQ(system.listDirectory(dir.path()).names, std::vector<std::string>{"f.txt"});
  EXPECT_FALSE(system.workingDirectory());
  EXPECT_TRUE(system.workingDirectory());
}

TEST(WorkingFolderTest, EntersTheFolderAndReturns) {
  const std::filesystem::path before = std::filesystem::current_path();
  TempDir dir;
  {
    const WorkingFolder inside(dir.path());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
    EXPECT_EQ(inside.previous(), before);
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_THROW(WorkingFolder(dir / "missing"), std::filesystem::filesystem_error);
  EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
}  // namespace ages::test
