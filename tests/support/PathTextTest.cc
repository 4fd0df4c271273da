#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/Board.h"
#include "harness/FaultySystem.h"
#include "harness/MemorySystem.h"
#include "harness/WorkingFolder.h"
#include "platform/posix/PosixSystem.h"
#include "support/PathText.h"

namespace ages {
namespace {

using test::TempDir;
using test::WorkingFolder;

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

std::string uppered(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

std::string backslashed(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// A board directory: DATA/USERS.DAT, and a directory whose file name exists
// in three spellings that differ only in case.
class PathTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((dir / "DATA").c_str(), 0777), 0);
    test::writeFile(dir / "DATA/USERS.DAT", "");
    ASSERT_EQ(::mkdir((dir / "Mixed").c_str(), 0777), 0);
    for (const char* name : {"file.TXT", "File.txt", "FILE.TXT"}) {
      test::writeFile(dir / (std::string("Mixed/") + name), name);
    }
    test::writeFile(dir / "plain.txt", "");
    test::writeFile(dir / "ZONE.LOG", "");
    test::writeFile(dir / "lazy.txt", "");
  }

  TempDir dir;
  platform::PosixSystem system;
};

struct Resolution {
  const char* text;
  const char* hostPath;  // relative to the board directory
};

TEST_F(PathTextTest, RelativeTextsResolveInTheWorkingDirectory) {
  const Resolution cases[] = {
      {"data\\users.dat", "DATA/USERS.DAT"},
      {"DATA/USERS.DAT", "DATA/USERS.DAT"},
      {"Data/Users.Dat", "DATA/USERS.DAT"},
      {"C:data\\users.dat", "DATA/USERS.DAT"},
      {"c:DATA\\USERS.DAT", "DATA/USERS.DAT"},
      {"data\\\\users.dat", "DATA/USERS.DAT"},
      {"data\\/users.dat", "DATA/USERS.DAT"},
      {"data\\new.ans", "DATA/new.ans"},
      {"Nowhere\\Users.Dat", "Nowhere/Users.Dat"},
      {"plain.txt\\Users.Dat", "plain.txt/Users.Dat"},
      {"mixed\\file.txt", "Mixed/FILE.TXT"},
      {"Mixed\\File.Txt", "Mixed/FILE.TXT"},
      {"Mixed\\File.txt", "Mixed/File.txt"},
      {"Mixed\\file.TXT", "Mixed/file.TXT"},
      {"zone.log", "ZONE.LOG"},
      {"LAZY.TXT", "lazy.txt"},
      {".\\data\\..\\Data\\users.dat", "./DATA/../DATA/USERS.DAT"},
      {"NUL::", "NUL::"},
      {"nulx", "nulx"},
      {"con.txt", "con.txt"},
  };
  // The working folder belongs to the whole test program: it is put back
  // when the test ends, and a folder that cannot be entered fails the test.
  const WorkingFolder inside(dir.path());
  for (const Resolution& c : cases) {
    SCOPED_TRACE(c.text);
    const ResolvedPath resolved = resolvePathText(system, c.text);
    EXPECT_EQ(resolved.problem, PathProblem::None);
    EXPECT_EQ(resolved.device, DeviceName::None);
    EXPECT_EQ(resolved.hostPath, c.hostPath);
  }
}

TEST_F(PathTextTest, AbsoluteTextsStartAtTheRoot) {
  const std::string board = backslashed(dir.path());
  const struct {
    std::string text;
    std::string hostPath;
  } cases[] = {
      {"C:" + board + "\\data\\users.dat", dir / "DATA/USERS.DAT"},
      {"c:" + board + "/Data/Users.dat", dir / "DATA/USERS.DAT"},
      {board + "\\data\\users.dat", dir / "DATA/USERS.DAT"},
      {dir / "data/users.dat", dir / "DATA/USERS.DAT"},
      {"C:" + uppered(board) + "\\DATA\\USERS.DAT", dir / "DATA/USERS.DAT"},
      {"\\\\" + board + "\\mixed\\FILE.txt", dir / "Mixed/FILE.TXT"},
      {"C:\\ages-no-such-dir\\users.dat", "/ages-no-such-dir/users.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ResolvedPath resolved = resolvePathText(system, c.text);
    EXPECT_EQ(resolved.problem, PathProblem::None);
    EXPECT_EQ(resolved.hostPath, c.hostPath);
    EXPECT_EQ(resolved.fullKey, lowered(c.hostPath));
  }
}

TEST_F(PathTextTest, UnacceptableTextsAreProblems) {
  const std::string tooLongName(NAME_MAX + 1, 'n');
  std::string tooLongPath;
  while (tooLongPath.size() < PATH_MAX) {
    tooLongPath += "\\" + std::string(200, 'p');
  }
  const struct {
    std::string text;
    PathProblem problem;
  } cases[] = {
      {"D:\\BBS\\users.dat", PathProblem::NoSuchDrive},
      {"d:users.dat", PathProblem::NoSuchDrive},
      {"Z:", PathProblem::NoSuchDrive},
      {"D:NUL", PathProblem::NoSuchDrive},
      {"data\\*.dat", PathProblem::BadName},
      {"dat?\\users.dat", PathProblem::BadName},
      {"C:\\*\\NUL", PathProblem::BadName},
      {"data\\", PathProblem::BadName},
      {"data/", PathProblem::BadName},
      {"\\", PathProblem::BadName},
      {"C:", PathProblem::BadName},
      {"C:\\", PathProblem::BadName},
      {"", PathProblem::BadName},
      {std::string("users\0.dat", 10), PathProblem::BadName},
      {"data\\" + tooLongName, PathProblem::BadName},
      {tooLongPath, PathProblem::BadName},
  };
  // The working folder belongs to the whole test program: it is put back
  // when the test ends, and a folder that cannot be entered fails the test.
  const WorkingFolder inside(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(resolvePathText(system, c.text).problem, c.problem);
  }
}

TEST_F(PathTextTest, LongestAcceptedNameIsKept) {
  const std::string longest(NAME_MAX, 'n');
  const ResolvedPath resolved = resolvePathText(system, dir / longest);
  EXPECT_EQ(resolved.problem, PathProblem::None);
  EXPECT_EQ(resolved.hostPath, dir / longest);
}

TEST_F(PathTextTest, DeviceNamesNameTheNullDeviceAndTheTerminal) {
  const struct {
    std::string text;
    DeviceName device;
  } cases[] = {
      {"NUL", DeviceName::Null},        {"nul", DeviceName::Null},
      {"Nul:", DeviceName::Null},       {"C:\\BBS\\NUL", DeviceName::Null},
      {"data\\nul:", DeviceName::Null}, {"C:NUL", DeviceName::Null},
      {"CON", DeviceName::Console},     {"con", DeviceName::Console},
      {"CON:", DeviceName::Console},    {dir / "DATA/cOn", DeviceName::Console},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ResolvedPath resolved = resolvePathText(system, c.text);
    EXPECT_EQ(resolved.problem, PathProblem::None);
    EXPECT_EQ(resolved.device, c.device);
    const char* const hostPath = c.device == DeviceName::Null ? "/dev/null" : "/dev/tty";
    EXPECT_EQ(resolved.hostPath, hostPath);
    EXPECT_EQ(resolved.fullKey, hostPath);
  }
}

// The key compares the chart path with the user base path: every spelling of
// one file gives one key, and a relative text gets the working directory.
TEST_F(PathTextTest, FullKeyIsTheAbsoluteCaseFoldedPath) {
  const std::string expected = lowered(dir / "DATA/USERS.DAT");
  const std::string board = backslashed(dir.path());
  // The working folder belongs to the whole test program: it is put back
  // when the test ends, and a folder that cannot be entered fails the test.
  const WorkingFolder inside(dir.path());
  for (const std::string& text :
       {std::string("data\\users.dat"), std::string("C:DATA\\USERS.DAT"),
        std::string(".\\DATA\\.\\users.dat"), std::string("Mixed\\..\\data\\\\users.dat"),
        "C:" + board + "\\Data\\USERS.dat", board + "\\\\DATA\\..\\DATA\\users.dat"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(resolvePathText(system, text).fullKey, expected);
  }
  // A missing file keeps its spelling as the host path; only the key folds.
  const ResolvedPath missing = resolvePathText(system, "Data\\New.Ans");
  EXPECT_EQ(missing.hostPath, "DATA/New.Ans");
  EXPECT_EQ(missing.fullKey, lowered(dir / "DATA/New.Ans"));
  EXPECT_NE(missing.fullKey, expected);
}

TEST_F(PathTextTest, DotDotNeverClimbsAboveTheRoot) {
  const ResolvedPath resolved = resolvePathText(system, "C:\\..\\..\\ages-no-such-dir\\X.DAT");
  EXPECT_EQ(resolved.hostPath, "/../../ages-no-such-dir/X.DAT");
  EXPECT_EQ(resolved.fullKey, "/ages-no-such-dir/x.dat");
}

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
