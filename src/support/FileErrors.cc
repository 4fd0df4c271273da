#include "support/FileErrors.h"

#include <optional>
#include <string>

#include "platform/Reasons.h"

namespace ages {

namespace {

// The answers every step tells apart the same way; nothing for the others.
std::optional<ErrorNumber> errorAtEveryStep(platform::IoFault fault) noexcept {
  switch (fault) {
    case platform::IoFault::Refused:
      return ErrorNumber::PathFileAccessError;
    case platform::IoFault::Conflict:
      return ErrorNumber::PermissionDenied;
    case platform::IoFault::DeviceFailure:
      return ErrorNumber::DeviceIoError;
    case platform::IoFault::DeviceTimeout:
      return ErrorNumber::DeviceTimeout;
    case platform::IoFault::WriteFault:
      return ErrorNumber::DeviceFault;
    case platform::IoFault::OutOfPaper:
      return ErrorNumber::OutOfPaper;
    case platform::IoFault::NoMedium:
      return ErrorNumber::DiskNotReady;
    case platform::IoFault::WrongMedium:
      return ErrorNumber::DiskMediaError;
    case platform::IoFault::NoMemory:
      // More memory cannot be had, whichever file the step was working on.
      return ErrorNumber::OutOfMemory;
    default:
      return std::nullopt;
  }
}

// Opening the user base or the chart.
ErrorNumber errorOfOpen(platform::IoFault fault) noexcept {
  switch (fault) {
    case platform::IoFault::FileMissing:  // only when the file vanished while being created
    case platform::IoFault::DirectoryMissing:
      return ErrorNumber::PathNotFound;
    case platform::IoFault::ReadOnlyMedium:
      return ErrorNumber::PermissionDenied;
    case platform::IoFault::NoHandle:
    case platform::IoFault::NoSpace:  // no room for a new directory entry
      return ErrorNumber::TooManyFiles;
    case platform::IoFault::NameTooLong:
      return ErrorNumber::BadFileName;
    case platform::IoFault::NoDevice:
      return ErrorNumber::DeviceUnavailable;
    default:  // a file too large to open among them
      return ErrorNumber::PathFileAccessError;
  }
}

// Writing the chart out, or cutting it.
ErrorNumber errorOfWriteOut(platform::IoFault fault) noexcept {
  switch (fault) {
    case platform::IoFault::NoSpace:
    case platform::IoFault::TooLarge:
      return ErrorNumber::DiskFull;
    case platform::IoFault::ReadOnlyMedium:
      return ErrorNumber::PermissionDenied;
    default:
      return ErrorNumber::PathFileAccessError;
  }
}

}  // namespace

ErrorNumber errorForFault(FileStep step, platform::IoFault fault) noexcept {
  if (const std::optional<ErrorNumber> same = errorAtEveryStep(fault)) {
    return *same;
  }
  switch (step) {
    case FileStep::OpenConfig:
      return ErrorNumber::FileNotFound;
    case FileStep::Open:
      return errorOfOpen(fault);
    case FileStep::ReadConfig:
      return ErrorNumber::PathFileAccessError;
    case FileStep::ReadRecord:
      // The record read starts by positioning the file; an offset the file
      // refuses, or a file without positions, is a bad record number.
      return fault == platform::IoFault::BadOffset || fault == platform::IoFault::Unpositionable
                 ? ErrorNumber::BadRecordNumber
                 : ErrorNumber::PathFileAccessError;
    case FileStep::WriteOut:
      return errorOfWriteOut(fault);
  }
  return ErrorNumber::PathFileAccessError;
}

namespace {

// The folder part of a full path: "/" for a name in the root.
std::string_view folderOf(std::string_view fullPath) {
  const std::size_t slash = fullPath.rfind('/');
  if (slash == std::string_view::npos) {
    return fullPath;
  }
  return slash == 0 ? fullPath.substr(0, 1) : fullPath.substr(0, slash);
}

}  // namespace

FailureDetail pathTextDetail(std::string_view pathText, std::string_view setting) {
  std::string concern = quotedText(pathText);
  concern += ", ";
  concern += setting;
  return {concern, {}};
}

FailureDetail unlistedDetail(const ResolvedPath& path) {
  std::string concern = path.unlistedName;
  concern += " in ";
  concern += path.unlistedFolder;
  concern += ", a folder that cannot be listed";
  return {concern, platform::reasonText(path.listingFault, path.listingErrorCode)};
}

FailureDetail openDetail(platform::System& system, const ResolvedPath& path,
                         const platform::OpenResult& opened, std::string_view setting) {
  if (opened.fault != platform::IoFault::DirectoryMissing) {
    return fileDetail(path.fullPath, opened.fault, opened.errorCode);
  }
  std::string concern;
  if (const std::optional<std::string> target = system.linkTarget(path.hostPath)) {
    // The folder the link is in exists; the link is what leads nowhere.
    concern = path.fullPath + ", a link to " + *target + ", " + std::string(setting);
  } else {
    concern = std::string(folderOf(path.fullPath)) + ", the folder of " + std::string(setting);
  }
  return {concern, platform::reasonText(opened.fault, opened.errorCode)};
}

FailureDetail fileDetail(std::string_view file, platform::IoFault fault, int errorCode) {
  return {std::string(file), platform::reasonText(fault, errorCode)};
}

}  // namespace ages
