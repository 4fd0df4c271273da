// The user base file: opening, single record reads and the record walk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "harness/Board.h"
#include "harness/Raised.h"
#include "support/RunError.h"
#include "users/AgeHistogram.h"
#include "users/UserFile.h"

namespace ages {
namespace {

using test::TempDir;

using test::raisedNumber;

// Record n of a test file: every byte says which record it belongs to, and
// the birth date ends in the two digits of n, so each handed-on field and
// each image names its record.
std::string numberedRecord(int number) {
  std::string record(UserRecordLength, static_cast<char>('A' + number % 26));
  std::string date =
      "\x08"
      "01-15-";
  date += static_cast<char>('0' + number / 10 % 10);
  date += static_cast<char>('0' + number % 10);
  record.replace(BirthDateOffset, date.size(), date);
  return record;
}

// A file of exactly `size` bytes cut from records 1, 2, 3, ...
std::string numberedFile(std::size_t size) {
  std::string bytes;
  for (int number = 1; bytes.size() < size; ++number) {
    bytes += numberedRecord(number);
  }
  bytes.resize(size);
  return bytes;
}

// The birth-date field of a record image read at the record's offset: the
// bytes that are in the file there, completed with zero bytes.
std::string fieldInFile(const std::string& file, int number) {
  std::string field(BirthDateLength, '\0');
  const std::size_t start =
      static_cast<std::size_t>(number - 1) * UserRecordLength + BirthDateOffset;
  for (std::size_t i = 0; i < BirthDateLength && start + i < file.size(); ++i) {
    field[i] = file[start + i];
  }
  return field;
}

class UserFileTest : public ::testing::Test {
 protected:
  std::string place(const std::string& bytes) {
    std::string path = dir_ / "users.dat";
    test::writeFile(path, bytes);
    return path;
  }
  TempDir dir_;
  platform::PosixSystem system_;
  test::TestRun run_;
};

// ---- the walk over files of every shape ----

struct WalkCase {
  const char* name;
  std::size_t size;
  int lastRecordRead;         // the short read that ends the walk
  std::vector<int> handedOn;  // records whose birth-date field reaches onRecord
  std::vector<int> progress;  // record numbers shown before their read
};

constexpr std::size_t R = UserRecordLength;

const WalkCase WalkCases[] = {
    {"empty file", 0, 2, {}, {}},
    {"one record", R, 2, {}, {}},
    {"five records", 5 * R, 6, {2, 3, 4, 5}, {}},
    {"two records and 120 bytes", 2 * R + 120, 3, {2, 3}, {}},
    // The last record's user counts once its birth-date field, which ends
    // at byte 117, is all there.
    {"one record and 116 bytes", R + 116, 2, {}, {}},
    {"one record and 117 bytes", R + 117, 2, {2}, {}},
    {"one record and 118 bytes", R + 118, 2, {2}, {}},
    {"three records and 117 bytes", 3 * R + 117, 4, {2, 3, 4}, {}},
    {"eight records", 8 * R, 9, {2, 3, 4, 5, 6, 7, 8}, {}},
    {"nine records", 9 * R, 10, {2, 3, 4, 5, 6, 7, 8, 9}, {10}},
    {"twenty-five records and 500 bytes",
     25 * R + 500,
     26,
     {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26},
     {10, 20}},
};

TEST_F(UserFileTest, WalkReadsFromRecordTwoToTheShortReadAndHandsOnDeliveredFields) {
  for (const WalkCase& c : WalkCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = numberedFile(c.size);
    UserFile file;
    file.open(system_, place(bytes));
    AgeHistogram histogram;
    histogram.start(platform::LocalDate{3, 7, 1995});

    // One log of both calls, so the order of progress and reads shows.
    std::vector<std::string> log;
    file.walk(
        run_.context,
        [&log](float k) { log.push_back("progress " + std::to_string(static_cast<int>(k))); },
        [&](std::string_view field) {
          log.push_back("field " + std::string(field));
          histogram.add(field);
        });

    std::vector<std::string> expected;
    for (int k = 2; k <= c.lastRecordRead; ++k) {
      if (std::find(c.progress.begin(), c.progress.end(), k) != c.progress.end()) {
        expected.push_back("progress " + std::to_string(k));
      }
      if (std::find(c.handedOn.begin(), c.handedOn.end(), k) != c.handedOn.end()) {
        expected.push_back("field " + fieldInFile(bytes, k));
      }
    }
    EXPECT_EQ(log, expected);

    // The image left behind is that of the last, short read.
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(std::string(file.birthDateField()), fieldInFile(bytes, c.lastRecordRead));

    // Every handed-on field is one user; an image without a delivered field
    // adds none, so nobody appears at the age of birth year 0.
    float total = 0;
    for (int age = 0; age <= AgeHistogram::MaximumAge; ++age) {
      total += histogram.count(age);
    }
    EXPECT_EQ(total, static_cast<float>(c.handedOn.size()));
    EXPECT_EQ(histogram.count(histogram.todayYear()), 0.0F);
  }
}

TEST_F(UserFileTest, PartialBirthDateFieldKeepsFileBytesThenZeros) {
  const std::string bytes = numberedFile(R + 116);
  UserFile file;
  file.open(system_, place(bytes));
  file.readRecord(2);
  const std::string_view field = file.birthDateField();
  EXPECT_EQ(field[7], bytes[R + 115]);
  EXPECT_EQ(field[8], '\0');
  EXPECT_FALSE(file.birthDateDelivered());
  EXPECT_TRUE(file.atEnd());
}

// ---- single reads ----

TEST_F(UserFileTest, ReadRecordTakesTheRecordAtItsOffsetAndTracksTheEnd) {
  const std::string bytes = numberedFile(5 * R);
  UserFile file;
  file.open(system_, place(bytes));
  EXPECT_FALSE(file.atEnd());

  file.readRecord(3);
  EXPECT_EQ(std::string(file.birthDateField()), fieldInFile(bytes, 3));
  EXPECT_TRUE(file.birthDateDelivered());
  EXPECT_FALSE(file.atEnd());

  // Past the end nothing of the previous record survives.
  file.readRecord(40);
  EXPECT_EQ(std::string(file.birthDateField()), std::string(BirthDateLength, '\0'));
  EXPECT_FALSE(file.birthDateDelivered());
  EXPECT_TRUE(file.atEnd());

  // A full read makes the file not at end again.
  file.readRecord(1);
  EXPECT_EQ(std::string(file.birthDateField()), fieldInFile(bytes, 1));
  EXPECT_FALSE(file.atEnd());
}

TEST_F(UserFileTest, RecordNumbersOutsideTheThirtyTwoBitOffsetsAreBad) {
  UserFile file;
  file.open(system_, place(numberedFile(2 * R)));
  const std::int32_t bad[] = {0, -1, std::numeric_limits<std::int32_t>::min(), 2'740'887,
                              std::numeric_limits<std::int32_t>::max()};
  for (const std::int32_t number : bad) {
    SCOPED_TRACE(number);
    EXPECT_EQ(raisedNumber([&] { file.readRecord(number); }),
              static_cast<int>(ErrorNumber::BadRecordNumber));
  }
  // The last record whose offset fits in 32 bits is read (past the end here).
  EXPECT_EQ(raisedNumber([&] { file.readRecord(2'740'886); }), 0);
  EXPECT_TRUE(file.atEnd());
}

// ---- opening ----

TEST_F(UserFileTest, MissingFileIsCreatedEmptyAndKeepsItsIdentity) {
  const std::string path = dir_ / "users.dat";
  UserFile file;
  file.open(system_, path);
  ASSERT_TRUE(file.isOpen());
  EXPECT_FALSE(file.atEnd());
  struct stat info {};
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
  const std::string bytes = numberedFile(3 * R);
  test::writeFile(dir_ / "USERS.DAT", bytes);
  UserFile file;
  file.open(system_, dir_ / "users.dat");
  file.readRecord(2);
  EXPECT_EQ(std::string(file.birthDateField()), fieldInFile(bytes, 2));
  EXPECT_EQ(test::listDirectory(dir_.path()), std::vector<std::string>{"USERS.DAT"});
}

TEST_F(UserFileTest, OpenFailuresRaiseTheirErrors) {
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
    UserFile file;
    EXPECT_EQ(raisedNumber([&] { file.open(system_, c.path); }), static_cast<int>(c.error));
    EXPECT_FALSE(file.isOpen());
  }
  // Nothing was created by the failed opens.
  EXPECT_EQ(test::listDirectory(dir_.path()), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace ages
