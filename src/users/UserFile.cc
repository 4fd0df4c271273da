#include "users/UserFile.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "support/FileErrors.h"
#include "support/PathText.h"

namespace ages {

namespace {

// A path text that names no file ends the opening before the file is asked
// for: the text itself and its line of ages.cfg (`setting`) are what the
// failure concerns, or the folder that cannot be listed by its full path.
void refuseUnusablePath(const ResolvedPath& resolved, std::string_view userBasePath,
                        std::string_view setting) {
  switch (resolved.problem) {
    case PathProblem::None:
      return;
    case PathProblem::BadName:
      RunError::raise(ErrorNumber::BadFileName, FailureSite::UserBaseBadName,
                      pathTextDetail(userBasePath, setting));
    case PathProblem::NoSuchDrive:
      RunError::raise(ErrorNumber::DeviceUnavailable, FailureSite::UserBaseNoSuchDrive,
                      pathTextDetail(userBasePath, setting));
    case PathProblem::Unlisted:
      RunError::raise(errorForFault(FileStep::Open, resolved.listingFault),
                      FailureSite::UserBaseFolderUnlisted, unlistedDetail(resolved));
  }
}

}  // namespace

// A refused open says what it concerns by the file's full path (or the
// full path of its missing folder), with the system's reason. A failed read
// names its record.
void UserFile::open(platform::System& system, std::string_view userBasePath) {
  ResolvedPath resolved = resolvePathText(system, userBasePath);
  refuseUnusablePath(resolved, userBasePath, Setting);
  // Opened read-only, or created empty when it is missing.
  platform::OpenResult opened = system.openOrCreateForReading(resolved.hostPath);
  if (opened.fault != platform::IoFault::None && !countsAsOpenedWriteOnly(opened)) {
    RunError::raise(errorForFault(FileStep::Open, opened.fault), FailureSite::UserBaseOpenFailed,
                    openDetail(system, resolved, opened, Setting));
  }
  take(system, std::move(opened), std::move(resolved));
}

// The record's offset is checked before anything is read: a record that
// starts beyond 32-bit offsets is a bad record number, as is a file without
// positions. A file that holds no descriptor (the user may only write it)
// refuses the read. A read that delivers less than a record leaves the rest
// of the image zero.
void UserFile::readRecord(std::int32_t number) {
  if (number < 1) {
    RunError::raise(ErrorNumber::BadRecordNumber, FailureSite::RecordBeforeTheFirst,
                    {recordConcern(number, fullPath_), {}});
  }
  const std::uint64_t offset = static_cast<std::uint64_t>(number - 1) * UserRecordLength;
  if (offset > LargestOffset) {
    RunError::raise(ErrorNumber::BadRecordNumber, FailureSite::RecordBeyondOffsets,
                    {recordConcern(number, fullPath_) + ", which starts beyond 4 GiB", {}});
  }
  if (!file_.isOpen()) {
    // A write-only file holds no descriptor, and a file not open nothing.
    RunError::raise(errorForFault(FileStep::ReadRecord, platform::IoFault::Refused),
                    FailureSite::RecordReadRefused,
                    fileDetail(recordConcern(number, fullPath_), platform::IoFault::Refused, 0));
  }
  const platform::TransferResult read = system_->readAt(file_, std::span<char>(image_), offset);
  if (read.fault != platform::IoFault::None) {
    RunError::raise(errorForFault(FileStep::ReadRecord, read.fault), FailureSite::RecordReadFailed,
                    fileDetail(recordConcern(number, fullPath_), read.fault, read.errorCode));
  }
  delivered_ = read.count;
  if (read.count < UserRecordLength) {
    // Nothing of the previous record may survive a short read.
    std::fill(image_.begin() + static_cast<std::ptrdiff_t>(read.count), image_.end(), '\0');
    atEnd_ = true;
  } else {
    atEnd_ = false;
  }
}

void UserFile::close() noexcept {
  writeOnly_ = false;
  // A file opened read-only loses nothing at close, so its answer is not
  // reported.
  (void)file_.close();
}

void UserFile::take(platform::System& system, platform::OpenResult opened, ResolvedPath resolved) {
  system_ = &system;
  file_ = std::move(opened.file);
  writeOnly_ = countsAsOpenedWriteOnly(opened);
  atEnd_ = false;
  delivered_ = 0;
  identity_ = opened.identity;
  fullPathKey_ = std::move(resolved.fullKey);
  fullPath_ = std::move(resolved.fullPath);
}

}  // namespace ages
