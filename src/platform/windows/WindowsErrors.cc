#include "platform/windows/WindowsErrors.h"

#include <windows.h>

#include <string_view>

// Codes of later SDKs than MinGW-w64's headers know, with Windows' values.
#ifndef ERROR_VIRUS_INFECTED
#define ERROR_VIRUS_INFECTED 225L
#endif
#ifndef ERROR_VIRUS_DELETED
#define ERROR_VIRUS_DELETED 226L
#endif
#ifndef ERROR_FILE_SYSTEM_LIMITATION
#define ERROR_FILE_SYSTEM_LIMITATION 665L
#endif
#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740L
#endif
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace ages::platform {

namespace {

// Whether the host path starts with a drive letter that names no drive.
bool namesMissingDrive(std::string_view hostPath) {
  if (hostPath.size() < 2 || hostPath[1] != ':') {
    return false;
  }
  const char letter = hostPath[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) {
    return false;
  }
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  return ::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}

}  // namespace

IoFault faultFromWindowsError(std::uint32_t error) noexcept {
  switch (error) {
    case ERROR_SUCCESS:
      return IoFault::None;
    case ERROR_FILE_NOT_FOUND:
      return IoFault::FileMissing;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:              // a component that is no folder
    case ERROR_CANT_RESOLVE_FILENAME:  // links that lead round in a circle
    case ERROR_BAD_NETPATH:            // no such server
    case ERROR_BAD_NET_NAME:           // no such share on it
      return IoFault::DirectoryMissing;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_ACCESS:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_DELETE_PENDING:
    case ERROR_ELEVATION_REQUIRED:
    case ERROR_VIRUS_INFECTED:
    case ERROR_VIRUS_DELETED:
      return IoFault::Refused;
    case ERROR_WRITE_PROTECT:
      return IoFault::ReadOnlyMedium;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_BUFFER_EXCEEDED:
    case ERROR_DRIVE_LOCKED:
    case ERROR_BUSY:
    case ERROR_LOCK_FAILED:
    case ERROR_LOCKED:
    case ERROR_USER_MAPPED_FILE:  // a cut of a file another program maps
    case ERROR_PIPE_BUSY:
      return IoFault::Conflict;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_MORE_SEARCH_HANDLES:
      return IoFault::NoHandle;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
    case ERROR_CANNOT_MAKE:  // no room for a new entry in the folder
      return IoFault::NoSpace;
    case ERROR_FILE_TOO_LARGE:
    case ERROR_FILE_SYSTEM_LIMITATION:
      return IoFault::TooLarge;
    // A name the file system refuses, for its characters or its length:
    // both are a bad file name.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return IoFault::NameTooLong;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_FILE_INVALID:  // the volume of an open file is gone
      return IoFault::NoDevice;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return IoFault::NoMedium;
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_UNRECOGNIZED_VOLUME:
      return IoFault::WrongMedium;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
      return IoFault::DeviceTimeout;
    case ERROR_WRITE_FAULT:
      return IoFault::WriteFault;
    case ERROR_OUT_OF_PAPER:
      return IoFault::OutOfPaper;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_WRONG_DISK:
    case ERROR_BAD_COMMAND:
    case ERROR_BAD_LENGTH:
    case ERROR_IO_DEVICE:
    case ERROR_MEDIA_CHANGED:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_NET_RESP:
      return IoFault::DeviceFailure;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER:
      return IoFault::BadOffset;
    case ERROR_SEEK_ON_DEVICE:
      return IoFault::Unpositionable;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_COMMITMENT_LIMIT:
      return IoFault::NoMemory;
    default:
      return IoFault::Other;
  }
}

IoFault faultOfFailedOpen(std::uint32_t error, const std::string& hostPath) {
  const bool notFound = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  if (notFound && namesMissingDrive(hostPath)) {
    return IoFault::NoDevice;
  }
  return faultFromWindowsError(error);
}

}  // namespace ages::platform
