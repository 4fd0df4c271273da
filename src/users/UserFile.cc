#include "users/UserFile.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/Paths.h"
#include "support/FileErrors.h"

namespace ages {

namespace {

// The largest byte offset a record may start at: offsets are 32-bit values.
constexpr std::uint64_t LargestOffset = 0xFFFFFFFFULL;

}  // namespace

void UserFile::open(platform::System& system, std::string_view userBasePath) {
  platform::ResolvedPath resolved = platform::resolvePathText(system, userBasePath);
  switch (resolved.problem) {
    case platform::PathProblem::BadName:
      RunError::raise(ErrorNumber::BadFileName);
    case platform::PathProblem::NoSuchDrive:
      RunError::raise(ErrorNumber::DeviceUnavailable);
    case platform::PathProblem::Unlisted:
      RunError::raise(errorForFault(FileStep::Open, resolved.listingFault));
    case platform::PathProblem::None:
      break;
  }
  platform::OpenResult opened = system.openOrCreateForReading(resolved.hostPath);
  if (opened.fault != platform::IoFault::None) {
    RunError::raise(errorForFault(FileStep::Open, opened.fault));
  }
  system_ = &system;
  file_ = std::move(opened.file);
  writeOnly_ = opened.writeOnly;
  atEnd_ = false;
  delivered_ = 0;
  identity_ = opened.identity;
  fullPathKey_ = std::move(resolved.fullKey);
}

void UserFile::readRecord(std::int32_t number) {
  if (number < 1) {
    RunError::raise(ErrorNumber::BadRecordNumber);
  }
  const std::uint64_t offset = static_cast<std::uint64_t>(number - 1) * UserRecordLength;
  if (offset > LargestOffset) {
    RunError::raise(ErrorNumber::BadRecordNumber);
  }
  if (!file_.isOpen()) {
    // A file the user may only write is open for writing alone, and a file
    // not open has nothing to read: reading either is refused.
    RunError::raise(errorForFault(FileStep::ReadRecord, platform::IoFault::Refused));
  }
  const platform::TransferResult read =
      system_->readAt(file_, std::span<char>(image_.data(), image_.size()), offset);
  if (read.fault != platform::IoFault::None) {
    RunError::raise(errorForFault(FileStep::ReadRecord, read.fault));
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

}  // namespace ages
