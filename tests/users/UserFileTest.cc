// The user base file on the POSIX system: its opening, its identity and its
// name matched ignoring case where the system matches case itself.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/Board.h"
#include "harness/NumberedUserBase.h"
#include "harness/Raised.h"
#include "support/RunError.h"
#include "users/UserFile.h"

namespace ages {
namespace {

using test::fieldInFile;
using test::numberedFile;
using test::raisedNumber;
using test::UserFileTest;

constexpr std::size_t R = UserRecordLength;

// ---- opening ----

TEST_F(UserFileTest, MissingFileIsCreatedEmptyAndKeepsItsIdentity) {
  const std::string path = dir_ / "users.dat";
  UserFile file;
  file.open(system_, path);
  ASSERT_TRUE(file.isOpen());
  EXPECT_FALSE(file.atEnd());
  struct stat info {};
  // Asks the system about the path independently of UserFile, so the device and inode compared
  // below come from a second source. Size 0 shows that opening creates the file but writes nothing
  // into it.
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(file.identity().device, static_cast<std::uint64_t>(info.st_dev));
  EXPECT_EQ(file.identity().inode, static_cast<std::uint64_t>(info.st_ino));
  EXPECT_FALSE(file.fullPathKey().empty());

  file.close();
  EXPECT_FALSE(file.isOpen());
  file.close();  // a second close does nothing
  EXPECT_FALSE(file.isOpen());
}

TEST_F(UserFileTest, NameIsMatchedIgnoringCase) {
  // Three full records, so record 2 lies wholly inside the file and its birth-date field is
  // complete.
  const std::string bytes = numberedFile(3 * R);
  test::writeFile(dir_ / "USERS.DAT", bytes);
  UserFile file;
  file.open(system_, dir_ / "users.dat");
  file.readRecord(2);
  EXPECT_EQ(std::string(file.birthDateField()), fieldInFile(bytes, 2));
  // Opening a missing name creates it, so a match that respected case would leave a second, empty
  // users.dat beside USERS.DAT. The single entry rules that out, and the field read above shows
  // that the existing file was the one opened.
  EXPECT_EQ(test::listDirectory(dir_.path()), std::vector<std::string>{"USERS.DAT"});
}

TEST_F(UserFileTest, OpenFailuresRaiseTheirErrors) {
  // The folder serves twice: as the path of the directory case, and as the one entry that may
  // remain in the listing at the end.
  ASSERT_EQ(::mkdir((dir_ / "folder").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string path;
    ErrorNumber error;
  };
  const Case cases[] = {
      {"missing directory", dir_ / "nowhere/users.dat", ErrorNumber::PathNotFound},
      {"a directory", dir_ / "folder", ErrorNumber::PathFileAccessError},
      {"wildcard", dir_ / "us*rs.dat", ErrorNumber::BadFileName},
      {"another drive", "D:\\BBS\\users.dat", ErrorNumber::DeviceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so isOpen() below tells of this failed open and not of an
    // earlier one.
    UserFile file;
    // raisedNumber gives 0 when nothing was raised, so a path that opened after all fails here
    // too.
    EXPECT_EQ(raisedNumber([&] { file.open(system_, c.path); }), static_cast<int>(c.error));
    EXPECT_FALSE(file.isOpen());
  }
  // Nothing was created by the failed opens.
  EXPECT_EQ(test::listDirectory(dir_.path()), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace ages
