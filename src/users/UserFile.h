#pragma once

// The user base file: fixed records of 1567 bytes, of which only the 9-byte
// birth-date field at offset 108 is read. The file is never written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/System.h"
#include "support/NumText.h"
#include "support/PathText.h"
#include "support/RunContext.h"
#include "support/RunError.h"

namespace ages {

inline constexpr std::size_t UserRecordLength = 1567;
inline constexpr std::size_t BirthDateOffset = 108;
inline constexpr std::size_t BirthDateLength = 9;

class UserFile {
 public:
  UserFile() = default;
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;

  // Opens the file at the path text for record reading, creating it empty
  // when it is missing in an existing directory. Raises "Bad file name",
  // "Device unavailable", "Path not found", "Permission denied", "Too many
  // files" or "Path/File access error", and "Device I/O error", "Disk not
  // ready" or "Disk-media error" for a failing device. Afterwards atEnd() is
  // false.
  void open(platform::System& system, std::string_view userBasePath);

  // A user base the user may write but not read counts as open, although no
  // handle is held for it: it is never opened for writing.
  [[nodiscard]] bool isOpen() const noexcept { return file_.isOpen() || writeOnly_; }
  [[nodiscard]] bool atEnd() const noexcept { return atEnd_; }

  // Reads record n (1 or more) into the record image with one positioned
  // read; a short read zero-fills the rest of the image and sets atEnd.
  // Raises "Bad record number" for n below 1, an offset beyond 32 bits or a
  // file that cannot be positioned (a FIFO, a pipe, a terminal), "Path/File
  // access error" when the file may only be written, and the open's errors
  // for a failed read.
  void readRecord(std::int32_t number);

  // The 9-byte birth-date field of the record image.
  [[nodiscard]] std::string_view birthDateField() const noexcept {
    return {image_.data() + BirthDateOffset, BirthDateLength};
  }

  // True when the latest read delivered the whole birth-date field from the
  // file (117 bytes or more); a shorter image holds no real user.
  [[nodiscard]] bool birthDateDelivered() const noexcept {
    return delivered_ >= BirthDateOffset + BirthDateLength;
  }

  // Reads records 2, 3, 4, ... until a read ends short. Calls onProgress(k)
  // before reading every record k that is a multiple of ten, and
  // onRecord(field) after each read whose image holds a delivered field.
  // Checks for a break before and after every step.
  template <typename OnProgress, typename OnRecord>
  void walk(RunContext& context, OnProgress&& onProgress, OnRecord&& onRecord);

  // The identity and the case-folded full path of the open file, for the
  // chart's "same file" check.
  [[nodiscard]] const platform::FileIdentity& identity() const noexcept { return identity_; }
  [[nodiscard]] const std::string& fullPathKey() const noexcept { return fullPathKey_; }
  // The absolute path of the open file as found, for the report of a failure.
  [[nodiscard]] const std::string& fullPath() const noexcept { return fullPath_; }

  // Closes the file if it is open; closing a read-only file cannot lose data.
  void close() noexcept;

 private:
  // The largest byte offset a record may start at: offsets are 32-bit values.
  static constexpr std::uint64_t LargestOffset = 0xFFFFFFFFULL;
  // Where ages.cfg names the user base, for the report of a failure.
  static constexpr std::string_view Setting = "line 2 of ages.cfg";

  // A user base whose reading is refused but which this user may write
  // counts as opened, as it would open with write access; it holds no
  // handle, and its first read is refused.
  static bool countsAsOpenedWriteOnly(const platform::OpenResult& opened) noexcept {
    return opened.fault == platform::IoFault::Refused && opened.writableWhenRefused;
  }
  // Holds the opened file and what the opening found out about it.
  void take(platform::System& system, platform::OpenResult opened, ResolvedPath resolved);

  platform::System* system_ = nullptr;
  platform::FileHandle file_;
  bool writeOnly_ = false;
  bool atEnd_ = false;
  std::size_t delivered_ = 0;
  platform::FileIdentity identity_;
  std::string fullPathKey_;
  std::string fullPath_;
  std::array<char, UserRecordLength> image_{};
};

template <typename OnProgress, typename OnRecord>
void UserFile::walk(RunContext& context, OnProgress&& onProgress, OnRecord&& onRecord) {
  // The counter starts at 1 and grows by 1 in single precision, so it is
  // always a whole number, and the reads end with "Bad record number" at
  // record 2,740,887, far below 2^24. Below 2^24 every whole number is a
  // single and adding 1 to it is exact, so the counter is kept as an
  // integer and shown as its single; the wide test floor(k / 10) = k / 10 is
  // k mod 10 = 0 and the rounding to 32 bits is the integer itself.
  std::int32_t number = 1;
  for (;;) {
    context.checkBreak();
    if (atEnd()) {
      return;
    }
    ++number;
    if (number % 10 == 0) {
      onProgress(static_cast<float>(number));
      context.checkBreak();
    }
    readRecord(number);
    context.checkBreak();
    if (birthDateDelivered()) {
      // A failure of the count concerns this record: its number, this file
      // and the birth date after the field's length byte.
      context.countRecord(number, fullPath_, birthDateField().substr(1));
      onRecord(birthDateField());
      context.countDone();
    }
  }
}

}  // namespace ages
