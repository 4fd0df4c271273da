#include "platform/FileErrors.h"

namespace ages::platform {

ErrorNumber errorForFault(FileStep step, IoFault fault) noexcept {
  // The answers every step tells apart the same way.
  switch (fault) {
    case IoFault::Refused:
      return ErrorNumber::PathFileAccessError;
    case IoFault::Conflict:
      return ErrorNumber::PermissionDenied;
    case IoFault::DeviceFailure:
      return ErrorNumber::DeviceIoError;
    case IoFault::NoMedium:
      return ErrorNumber::DiskNotReady;
    case IoFault::WrongMedium:
      return ErrorNumber::DiskMediaError;
    case IoFault::NoMemory:
      // More memory cannot be had, whichever file the step was working on.
      return ErrorNumber::OutOfMemory;
    default:
      break;
  }
  switch (step) {
    case FileStep::OpenConfig:
      return ErrorNumber::FileNotFound;
    case FileStep::Open:
      switch (fault) {
        case IoFault::FileMissing:  // only when the file vanished while being created
        case IoFault::DirectoryMissing:
          return ErrorNumber::PathNotFound;
        case IoFault::ReadOnlyMedium:
          return ErrorNumber::PermissionDenied;
        case IoFault::NoHandle:
        case IoFault::NoSpace:  // no room for a new directory entry
          return ErrorNumber::TooManyFiles;
        case IoFault::NameTooLong:
          return ErrorNumber::BadFileName;
        case IoFault::NoDevice:
          return ErrorNumber::DeviceUnavailable;
        default:  // a file too large to open among them
          return ErrorNumber::PathFileAccessError;
      }
    case FileStep::ReadConfig:
      return ErrorNumber::PathFileAccessError;
    case FileStep::ReadRecord:
      // The record read starts by positioning the file; an offset the file
      // refuses, or a file without positions, is a bad record number.
      return fault == IoFault::BadOffset || fault == IoFault::Unpositionable
                 ? ErrorNumber::BadRecordNumber
                 : ErrorNumber::PathFileAccessError;
    case FileStep::WriteOut:
      switch (fault) {
        case IoFault::NoSpace:
        case IoFault::TooLarge:
          return ErrorNumber::DiskFull;
        case IoFault::ReadOnlyMedium:
          return ErrorNumber::PermissionDenied;
        default:
          return ErrorNumber::PathFileAccessError;
      }
  }
  return ErrorNumber::PathFileAccessError;
}

}  // namespace ages::platform
