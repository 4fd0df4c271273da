// The user base file on the host system: single record reads and the
// record walk over files of every shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "harness/NumberedUserBase.h"
#include "harness/Raised.h"
#include "support/RunError.h"
#include "users/AgeHistogram.h"
#include "users/UserFile.h"

namespace ages {
namespace {

using test::fieldInFile;
using test::numberedFile;
using test::raisedNumber;
using test::UserFileTest;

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

}  // namespace
}  // namespace ages
