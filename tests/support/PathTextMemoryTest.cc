// The path texts of ages.cfg resolved on a memory system: a look-up that
// the system cannot answer, and systems whose own names have drives,
// devices, shares and case-blind matching.

#include <gtest/gtest.h>

#include <string>

#include "harness/AsciiCase.h"
#include "harness/FaultySystem.h"
#include "harness/MemorySystem.h"
#include "platform/System.h"
#include "support/PathText.h"

namespace ages {
namespace {

using test::lowered;

// A component whose presence the system cannot tell ends the look-up: it
// and the rest are taken as spelled, and nothing more is asked about them;
// the open then reports why.
TEST(PathTextLookUp, AComponentTheSystemCannotTellOfEndsTheLookUp) {
  test::MemorySystem memory;
  memory.makeFolder("/BBS/DATA");
  memory.writeFile("/BBS/DATA/USERS.DAT", "");
  memory.changeWorkingFolder("/BBS");
  test::FaultySystem system(
      memory, {test::FaultRule{test::CallKind::Presence, 1, "", test::FaultAction::Fail}});
  const ResolvedPath resolved = resolvePathText(system, "data\\users.dat");
  EXPECT_EQ(resolved.problem, PathProblem::None);
  EXPECT_EQ(resolved.hostPath, "data/users.dat");
  EXPECT_EQ(resolved.fullPath, "/BBS/data/users.dat");
  EXPECT_EQ(system.callCount(test::CallKind::Presence), 1);
  EXPECT_EQ(system.callCount(test::CallKind::Listing), 0);
}

// A system whose own names have drives, devices and case-blind matching, and
// whose separator is the backslash, is handed the text as written, with its
// separator between the components; the full path and its key are still
// formed for the report and the same-file check.
TEST(PathTextOnAnotherSystem, TakesOnlyTheStepsTheSystemLacks) {
  test::MemorySystem system;
  system.makeFolder("/BBS/DATA");
  system.writeFile("/BBS/DATA/USERS.DAT", "");
  system.changeWorkingFolder("/BBS");
  system.setFileNameConventions({.separator = '\\',
                                 .driveLetters = true,
                                 .deviceNames = true,
                                 .caseBlindNames = true,
                                 .longestName = 12,
                                 .longestPath = 40,
                                 .nullDevicePath = {},
                                 .terminalPath = {}});
  const struct {
    std::string text;
    std::string hostPath;
    std::string fullPath;
  } cases[] = {
      {"data\\users.dat", "data\\users.dat", "\\BBS\\data\\users.dat"},
      {"data/users.dat", "data\\users.dat", "\\BBS\\data\\users.dat"},
      {"C:\\BBS\\DATA\\users.dat", "C:\\BBS\\DATA\\users.dat", "C:\\BBS\\DATA\\users.dat"},
      {"D:\\BBS\\users.dat", "D:\\BBS\\users.dat", "D:\\BBS\\users.dat"},
      {"d:users.dat", "d:users.dat", "d:users.dat"},
      {"C:\\BBS\\..\\..\\X.ANS", "C:\\BBS\\..\\..\\X.ANS", "C:\\X.ANS"},
      {"\\BBS\\\\NUL", "\\BBS\\NUL", "\\BBS\\NUL"},
      {"CON:", "CON:", "\\BBS\\CON:"},
      {"Zone.Log", "Zone.Log", "\\BBS\\Zone.Log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ResolvedPath resolved = resolvePathText(system, c.text);
    EXPECT_EQ(resolved.problem, PathProblem::None);
    EXPECT_EQ(resolved.device, DeviceName::None);
    EXPECT_EQ(resolved.hostPath, c.hostPath);
    EXPECT_EQ(resolved.fullPath, c.fullPath);
    EXPECT_EQ(resolved.fullKey, lowered(c.fullPath));
  }
  // Wildcards, texts that name no file and names or paths past the system's
  // limits are bad names all the same.
  for (const char* text : {"data\\*.dat", "C:", "C:\\", "data\\", "LONGNAME9.DAT",
                           "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(resolvePathText(system, text).problem, PathProblem::BadName);
  }
}

// On a system with drives, two separators first name a server's share, kept
// whole before the file's folders: ".." climbs no higher than the share. A
// path rooted without a drive is on the working folder's drive, or on its
// share when the run works on a server.
TEST(PathTextOnAnotherSystem, SharesAndTheWorkingFoldersDrive) {
  const platform::FileNameConventions windows{.separator = '\\',
                                              .driveLetters = true,
                                              .deviceNames = true,
                                              .caseBlindNames = true,
                                              .longestName = 255,
                                              .longestPath = 32759,
                                              .nullDevicePath = "NUL",
                                              .terminalPath = "CON"};
  test::MemorySystem system;
  system.setFileNameConventions(windows);
  const struct {
    std::string workingFolder;
    std::string text;
    std::string hostPath;
    std::string fullPath;
  } cases[] = {
      {"D:\\BBS", "\\\\server\\share\\bbs\\data\\users.dat",
       "\\\\server\\share\\bbs\\data\\users.dat", "\\\\server\\share\\bbs\\data\\users.dat"},
      {"D:\\BBS", "//server/share/users.dat", "\\\\server\\share\\users.dat",
       "\\\\server\\share\\users.dat"},
      {"D:\\BBS", "\\\\server\\share\\..\\..\\x.ans", "\\\\server\\share\\..\\..\\x.ans",
       "\\\\server\\share\\x.ans"},
      {"D:\\BBS", "\\DATA\\USERS.DAT", "\\DATA\\USERS.DAT", "D:\\DATA\\USERS.DAT"},
      {"D:\\", "\\DATA\\USERS.DAT", "\\DATA\\USERS.DAT", "D:\\DATA\\USERS.DAT"},
      {"\\\\server\\share\\bbs", "\\DATA\\USERS.DAT", "\\DATA\\USERS.DAT",
       "\\\\server\\share\\DATA\\USERS.DAT"},
      {"\\\\server\\share\\bbs", "data\\users.dat", "data\\users.dat",
       "\\\\server\\share\\bbs\\data\\users.dat"},
      {"\\\\server\\share\\bbs", "..\\..\\users.dat", "..\\..\\users.dat",
       "\\\\server\\share\\users.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workingFolder + " " + c.text);
    system.reportWorkingFolderAs(c.workingFolder);
    const ResolvedPath resolved = resolvePathText(system, c.text);
    EXPECT_EQ(resolved.problem, PathProblem::None);
    EXPECT_EQ(resolved.hostPath, c.hostPath);
    EXPECT_EQ(resolved.fullPath, c.fullPath);
    EXPECT_EQ(resolved.fullKey, lowered(c.fullPath));
  }
  // A server alone, or its share with no file on it, names no file.
  for (const char* text : {"\\\\server", "\\\\server\\share", "\\\\server\\\\share"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(resolvePathText(system, text).problem, PathProblem::BadName);
  }
}

// Each of the steps is taken by itself where only that one is the system's
// own: device names the system knows are names like any other, and a
// system that matches case itself is asked nothing about the folders.
TEST(PathTextOnAnotherSystem, EachConventionLeavesItsStepToTheSystem) {
  const platform::FileNameConventions posix{.separator = '/',
                                            .longestName = 255,
                                            .longestPath = 4095,
                                            .nullDevicePath = "/dev/null",
                                            .terminalPath = "/dev/tty"};
  test::MemorySystem system;
  system.makeFolder("/BBS/DATA");
  system.writeFile("/BBS/DATA/NUL", "");
  system.writeFile("/BBS/DATA/USERS.DAT", "");
  system.changeWorkingFolder("/BBS");

  platform::FileNameConventions devices = posix;
  devices.deviceNames = true;
  system.setFileNameConventions(devices);
  ResolvedPath resolved = resolvePathText(system, "data\\nul");
  EXPECT_EQ(resolved.device, DeviceName::None);
  EXPECT_EQ(resolved.hostPath, "DATA/NUL");
  EXPECT_EQ(resolvePathText(system, "E:users.dat").problem, PathProblem::NoSuchDrive);

  platform::FileNameConventions caseBlind = posix;
  caseBlind.caseBlindNames = true;
  system.setFileNameConventions(caseBlind);
  resolved = resolvePathText(system, "C:data\\users.dat");
  EXPECT_EQ(resolved.hostPath, "data/users.dat");
  EXPECT_EQ(resolved.fullKey, "/bbs/data/users.dat");
  resolved = resolvePathText(system, "data\\Con");
  EXPECT_EQ(resolved.device, DeviceName::Console);
  EXPECT_EQ(resolved.hostPath, "/dev/tty");

  platform::FileNameConventions otherDevices = posix;
  otherDevices.nullDevicePath = "/devices/null";
  system.setFileNameConventions(otherDevices);
  EXPECT_EQ(resolvePathText(system, "NUL").hostPath, "/devices/null");
}

}  // namespace
}  // namespace ages
