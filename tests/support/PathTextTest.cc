// The path texts of ages.cfg resolved by the POSIX system itself, in a
// board directory of real files and folders.

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/AsciiCase.h"
#include "harness/Board.h"
#include "harness/WorkingFolder.h"
#include "platform/posix/PosixSystem.h"
#include "support/PathText.h"

namespace ages {
namespace {

using test::lowered;
using test::TempDir;
using test::uppered;
using test::WorkingFolder;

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

}  // namespace
}  // namespace ages
