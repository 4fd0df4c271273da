#include "platform/Reasons.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace ages::platform {

namespace {

// The code a fault stands for when Windows gave none with it.
DWORD principalCode(IoFault fault) {
  switch (fault) {
    case IoFault::None:
    case IoFault::Other:
      return ERROR_SUCCESS;
    case IoFault::FileMissing:
      return ERROR_FILE_NOT_FOUND;
    case IoFault::DirectoryMissing:
      return ERROR_PATH_NOT_FOUND;
    case IoFault::Refused:
      return ERROR_ACCESS_DENIED;
    case IoFault::ReadOnlyMedium:
      return ERROR_WRITE_PROTECT;
    case IoFault::Conflict:
      return ERROR_SHARING_VIOLATION;
    case IoFault::NoHandle:
      return ERROR_TOO_MANY_OPEN_FILES;
    case IoFault::NoSpace:
      return ERROR_DISK_FULL;
    case IoFault::TooLarge:
      return ERROR_FILE_TOO_LARGE;
    case IoFault::NameTooLong:
      return ERROR_FILENAME_EXCED_RANGE;
    case IoFault::NoDevice:
      return ERROR_BAD_UNIT;
    case IoFault::DeviceFailure:
      return ERROR_GEN_FAILURE;
    case IoFault::DeviceTimeout:
      return ERROR_SEM_TIMEOUT;
    case IoFault::WriteFault:
      return ERROR_WRITE_FAULT;
    case IoFault::OutOfPaper:
      return ERROR_OUT_OF_PAPER;
    case IoFault::NoMedium:
      return ERROR_NOT_READY;
    case IoFault::WrongMedium:
      return ERROR_UNRECOGNIZED_MEDIA;
    case IoFault::BadOffset:
      return ERROR_NEGATIVE_SEEK;
    case IoFault::Unpositionable:
      return ERROR_SEEK_ON_DEVICE;
    case IoFault::NoMemory:
      return ERROR_NOT_ENOUGH_MEMORY;
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::string reasonText(IoFault fault, int errorCode) {
  if (fault == IoFault::None) {
    return {};
  }
  const DWORD code = errorCode != 0 ? static_cast<DWORD>(errorCode) : principalCode(fault);
  if (code == ERROR_SUCCESS) {
    return {};
  }
  // Windows' own message in the user's language where it has one, in the
  // code page of every other byte of the line: CP437.
  wchar_t* message = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) {
    return "Windows error " + std::to_string(code);
  }
  std::wstring_view text(message, length);
  // The line ends after the reason: the message's own line end and final
  // full stop go, as the reasons of the other systems have none.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.remove_suffix(1);
  }
  std::string reason = cp437FromWide(text);
  ::LocalFree(message);
  return reason;
}

}  // namespace ages::platform
