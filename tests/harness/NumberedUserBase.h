#pragma once

// User bases whose every record names itself, placed as users.dat in a
// fresh folder on the host, for the tests of the user base file.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "harness/Board.h"
#include "harness/Raised.h"
#include "platform/HostSystem.h"
#include "users/UserFile.h"

namespace ages::test {

// Record n of a test file: every byte says which record it belongs to, and
// the birth date ends in the two digits of n, so each handed-on field and
// each image names its record.
inline std::string numberedRecord(int number) {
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
inline std::string numberedFile(std::size_t size) {
  std::string bytes;
  for (int number = 1; bytes.size() < size; ++number) {
    bytes += numberedRecord(number);
  }
  bytes.resize(size);
  return bytes;
}

// The birth-date field of a record image read at the record's offset: the
// bytes that are in the file there, completed with zero bytes.
inline std::string fieldInFile(const std::string& file, int number) {
  std::string field(BirthDateLength, '\0');
  const std::size_t start =
      static_cast<std::size_t>(number - 1) * UserRecordLength + BirthDateOffset;
  for (std::size_t i = 0; i < BirthDateLength && start + i < file.size(); ++i) {
    field[i] = file[start + i];
  }
  return field;
}

// A fresh folder on the host system, and a run for the walks.
class UserFileTest : public ::testing::Test {
 protected:
  // The path of users.dat in the folder, written anew with the bytes.
  std::string place(const std::string& bytes) {
    std::string path = dir_ / "users.dat";
    writeFile(path, bytes);
    return path;
  }
  TempDir dir_;
  platform::HostSystem system_;
  TestRun run_;
};

}  // namespace ages::test
