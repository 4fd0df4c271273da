// The file errors of the faults that need no error number of a system: a
// device's own failure is the same error number at every step, and a
// refused open names the file, its missing folder, or the link that leads
// nowhere.

#include <gtest/gtest.h>

#include "harness/MemorySystem.h"
#include "platform/Outcomes.h"
#include "support/FileErrors.h"
#include "support/PathText.h"

namespace ages::platform {
namespace {

// The device failures that some systems tell apart (a printer's) have no
// errno: each is the same error number at every step.
TEST(FileErrorsTest, ADevicesOwnFailureIsItsErrorNumberAtEveryStep) {
  struct DeviceRow {
    const char* condition;
    IoFault fault;
    int number;
  };
  constexpr DeviceRow Devices[] = {
      {"a character device not ready", IoFault::DeviceTimeout, 24},
      {"a write fault", IoFault::WriteFault, 25},
      {"out of paper", IoFault::OutOfPaper, 27},
  };
  for (const DeviceRow& row : Devices) {
    SCOPED_TRACE(row.condition);
    for (const FileStep step : {FileStep::OpenConfig, FileStep::Open, FileStep::ReadConfig,
                                FileStep::ReadRecord, FileStep::WriteOut}) {
      EXPECT_EQ(static_cast<int>(errorForFault(step, row.fault)), row.number);
    }
  }
}

TEST(FileErrorsTest, ARefusedOpenNamesTheFileItsFolderOrTheLinkThatLeadsNowhere) {
  const struct {
    const char* name;
    const char* concern;
  } cases[] = {
      {"BBS/OLD/AGES.ANS", "/BBS/OLD, the folder of line 3 of ages.cfg"},
      {"BBS/LOOP.ANS", "/BBS/LOOP.ANS, a link to LOOP.ANS, line 3 of ages.cfg"},
      {"BBS/AWAY.ANS", "/BBS/AWAY.ANS, a link to OLD/AWAY.ANS, line 3 of ages.cfg"},
  };
  test::MemorySystem system;
  system.makeFolder("/BBS");
  system.makeSymbolicLink("/BBS/LOOP.ANS", "LOOP.ANS");
  system.makeSymbolicLink("/BBS/AWAY.ANS", "OLD/AWAY.ANS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolvedPath path = resolvePathText(system, c.name);
    const OpenResult opened = system.openOrCreateForWriting(path.hostPath);
    ASSERT_EQ(opened.fault, IoFault::DirectoryMissing);
    EXPECT_EQ(openDetail(system, path, opened, "line 3 of ages.cfg").concern, c.concern);
  }
}

}  // namespace
}  // namespace ages::platform
