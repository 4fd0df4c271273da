#include "platform/windows/WindowsFiles.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string_view>

#include "platform/windows/WideText.h"
#include "platform/windows/WindowsErrors.h"

namespace ages::platform {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows names no identity for a device: an open one gets one of its own
// from its handle, so that no two opens of devices count as one file.
constexpr std::uint64_t DeviceVolume = std::numeric_limits<std::uint64_t>::max();

DWORD chunkOf(std::size_t left) {
  return static_cast<DWORD>(std::min<std::size_t>(left, std::numeric_limits<DWORD>::max()));
}

int codeOf(DWORD error) {
  return static_cast<int>(error);
}

OpenedHandle failed(IoFault fault, DWORD error) {
  OpenedHandle result;
  result.fault = fault;
  result.errorCode = codeOf(error);
  return result;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {.device = information.dwVolumeSerialNumber,
          .inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32U) |
                   information.nFileIndexLow};
}

// What an open handle reaches: a disk file with its identity, a character
// device or a pipe. A folder is refused.
OpenedHandle describe(HANDLE handle) {
  OpenedHandle result;
  result.handle = handle;
  const DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_CHAR) {
    result.isCharacterDevice = true;
  } else if (type == FILE_TYPE_PIPE) {
    result.isFifo = true;
  } else {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information) == 0) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(handle);
      return failed(faultFromWindowsError(error), error);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ::CloseHandle(handle);
      return failed(IoFault::Refused, ERROR_ACCESS_DENIED);
    }
    result.isRegularFile = type == FILE_TYPE_DISK;
    result.identity = identityOf(information);
    return result;
  }
  result.identity = {.device = DeviceVolume,
                     .inode = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle))};
  return result;
}

OpenedHandle openWith(const std::string& hostPath, DWORD access, DWORD share, DWORD disposition) {
  const std::wstring path = longPathOf(hostPath);
  if (path.empty()) {
    const DWORD error = ::GetLastError();
    return failed(
        error == ERROR_SUCCESS ? IoFault::NameTooLong : faultOfFailedOpen(error, hostPath), error);
  }
  const HANDLE handle = ::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = ::GetLastError();
  if (handle == INVALID_HANDLE_VALUE) {
    return failed(faultOfFailedOpen(error, hostPath), error);
  }
  OpenedHandle result = describe(handle);
  // OPEN_ALWAYS says ERROR_ALREADY_EXISTS when the file was there.
  result.created =
      result.isRegularFile && disposition == OPEN_ALWAYS && error != ERROR_ALREADY_EXISTS;
  return result;
}

// The root of the volume the open file is on, for the calls that take a
// path; empty when Windows cannot tell.
std::wstring volumeOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= path.size()) {
    return {};
  }
  path.resize(length);
  std::wstring root(path.size() + 1, L'\0');
  if (::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())) == 0) {
    return {};
  }
  root.resize(std::wcslen(root.c_str()));
  return root;
}

// Whether the process's token is granted the access by the security
// descriptor of the file at the long path: the question Windows asks at an
// open, asked without opening.
bool accessGranted(const std::wstring& path, DWORD access) {
  const SECURITY_INFORMATION wanted =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  (void)::GetFileSecurityW(path.c_str(), wanted, nullptr, 0, &needed);
  if (needed == 0) {
    return false;
  }
  std::string descriptor(needed, '\0');
  if (::GetFileSecurityW(path.c_str(), wanted, descriptor.data(), needed, &needed) == 0) {
    return false;
  }
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &token) == 0) {
    return false;
  }
  HANDLE impersonation = nullptr;
  const bool duplicated = ::DuplicateToken(token, SecurityImpersonation, &impersonation) != 0;
  ::CloseHandle(token);
  if (!duplicated) {
    return false;
  }
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  DWORD desired = access;
  ::MapGenericMask(&desired, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  const bool asked = ::AccessCheck(descriptor.data(), impersonation, desired, &mapping, &privileges,
                                   &privilegesSize, &granted, &allowed) != 0;
  ::CloseHandle(impersonation);
  return asked && allowed != FALSE;
}

// The name a symbolic link's reparse data shows (its print name): after
// the tag, the data's length and a reserved field, four 16-bit fields give
// the substitute and print names' places in the path buffer that follows
// the link's flags.
std::string printNameOfSymbolicLink(std::string_view data) {
  constexpr std::size_t PathBufferAt = 20;
  if (data.size() < PathBufferAt) {
    return {};
  }
  const auto field32 = [&data](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
  };
  const auto field16 = [&data](std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, data.data() + at, sizeof value);
    return static_cast<std::size_t>(value);
  };
  if (field32(0) != IO_REPARSE_TAG_SYMLINK) {
    return {};
  }
  const std::size_t offset = PathBufferAt + field16(12);
  const std::size_t length = field16(14);
  if (offset + length > data.size() || length == 0) {
    return {};
  }
  std::wstring name(length / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), data.data() + offset, name.size() * sizeof(wchar_t));
  return cp437FromWide(name);
}

TransferResult transferFault(TransferResult result, DWORD error) {
  result.errorCode = codeOf(error);
  result.fault = faultFromWindowsError(error);
  return result;
}

}  // namespace

OpenedHandle openForReading(const std::string& hostPath) {
  return openWith(hostPath, GENERIC_READ, ShareAll, OPEN_EXISTING);
}

OpenedHandle openOrCreateForReading(const std::string& hostPath) {
  return openWith(hostPath, GENERIC_READ, ShareAll, OPEN_ALWAYS);
}

OpenedHandle openOrCreateForWriting(const std::string& hostPath) {
  return openWith(hostPath, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
}

TransferResult readAt(NativeHandle handle, std::span<char> buffer, std::uint64_t offset) {
  TransferResult result;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    result.fault = IoFault::BadOffset;
    return result;
  }
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) == 0) {
    return transferFault(result, ::GetLastError());
  }
  while (result.count < buffer.size()) {
    DWORD got = 0;
    if (::ReadFile(handle, buffer.data() + result.count, chunkOf(buffer.size() - result.count),
                   &got, nullptr) == 0) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) {
        break;
      }
      return transferFault(result, error);
    }
    if (got == 0) {
      break;
    }
    result.count += got;
  }
  return result;
}

TransferResult readSome(NativeHandle handle, std::span<char> buffer) {
  TransferResult result;
  DWORD got = 0;
  if (::ReadFile(handle, buffer.data(), chunkOf(buffer.size()), &got, nullptr) == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
      return result;
    }
    return transferFault(result, error);
  }
  result.count = got;
  return result;
}

TransferResult writeAll(NativeHandle handle, std::span<const char> bytes, bool toDevice) {
  TransferResult result;
  while (result.count < bytes.size()) {
    DWORD stored = 0;
    if (::WriteFile(handle, bytes.data() + result.count, chunkOf(bytes.size() - result.count),
                    &stored, nullptr) == 0) {
      const DWORD error = ::GetLastError();
      result = transferFault(result, error);
      // A printer or a port that does not answer: the device's time ran out.
      if (toDevice && error == ERROR_NOT_READY) {
        result.fault = IoFault::DeviceTimeout;
      }
      return result;
    }
    if (stored == 0) {
      result.fault = IoFault::NoSpace;
      return result;
    }
    result.count += stored;
  }
  return result;
}

IoFault cutToEmpty(NativeHandle handle) {
  const LARGE_INTEGER start{};
  if (::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) == 0 || ::SetEndOfFile(handle) == 0) {
    return faultFromWindowsError(::GetLastError());
  }
  return IoFault::None;
}

namespace {

// What a refused lock answers.
LockResult refusedLock(DWORD error) {
  switch (error) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return {.answer = LockAnswer::HeldElsewhere, .errorCode = codeOf(error)};
    case ERROR_INVALID_FUNCTION:  // a device or a file system without locks
    case ERROR_NOT_SUPPORTED:
      return {.answer = LockAnswer::NotOffered, .errorCode = codeOf(error)};
    default:
      return {.answer = LockAnswer::Failed,
              .fault = faultFromWindowsError(error),
              .errorCode = codeOf(error)};
  }
}

// The one byte a run holds locked: far past the end of any chart, so the
// lock keeps every other run out while the bytes callers read stay free
// (a lock on Windows is binding: a locked byte cannot be read through
// another handle). It lies inside the whole range a run first asks for.
constexpr DWORD RunByteHigh = 0x7FFFFFFF;
constexpr DWORD RunByteLow = 0xFFFFFFF0;

bool lockRange(NativeHandle handle, DWORD offsetHigh, DWORD offsetLow, DWORD lengthHigh,
               DWORD lengthLow) {
  OVERLAPPED at{};
  at.Offset = offsetLow;
  at.OffsetHigh = offsetHigh;
  return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, lengthLow,
                      lengthHigh, &at) != 0;
}

}  // namespace

LockResult lockForWriting(NativeHandle handle) {
  // Only a file on a disk has byte ranges to lock (Wine answers a device
  // ERROR_INVALID_HANDLE, Windows ERROR_INVALID_FUNCTION).
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    return {.answer = LockAnswer::NotOffered};
  }
  // First every byte the file has or may get, which finds a lock another
  // program holds on any part of it, another run's byte included; then it
  // is let go for the run's own byte. Two runs that both pass the first
  // step cannot both take the byte.
  if (!lockRange(handle, 0, 0, MAXDWORD, MAXDWORD)) {
    return refusedLock(::GetLastError());
  }
  OVERLAPPED from{};
  (void)::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &from);
  if (!lockRange(handle, RunByteHigh, RunByteLow, 0, 1)) {
    return refusedLock(::GetLastError());
  }
  return {};
}

RoomAnswer roomAfterCut(NativeHandle handle, std::uint64_t length) {
  constexpr std::uint64_t LongestFatFile = 0xFFFFFFFFULL;
  wchar_t fileSystem[MAX_PATH + 1]{};
  if (::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                      MAX_PATH + 1) != 0 &&
      std::wstring_view(fileSystem).starts_with(L"FAT") && length > LongestFatFile) {
    return {.fault = IoFault::TooLarge, .errorCode = codeOf(ERROR_FILE_TOO_LARGE)};
  }
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0) {
    return {};
  }
  const std::wstring volume = volumeOf(handle);
  ULARGE_INTEGER freeToCaller{};
  if (volume.empty() ||
      ::GetDiskFreeSpaceExW(volume.c_str(), &freeToCaller, nullptr, nullptr) == 0) {
    return {};
  }
  const auto own =
      static_cast<std::uint64_t>(std::max<LONGLONG>(standard.AllocationSize.QuadPart, 0));
  if (freeToCaller.QuadPart + own < length) {
    return {.fault = IoFault::NoSpace, .errorCode = codeOf(ERROR_DISK_FULL)};
  }
  return {};
}

void reserveRoom(NativeHandle handle, std::uint64_t length) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart =
      static_cast<LONGLONG>(std::min<std::uint64_t>(length, std::numeric_limits<LONGLONG>::max()));
  (void)::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation);
}

bool userMayWrite(const std::string& hostPath) {
  const std::wstring path = longPathOf(hostPath);
  if (path.empty()) {
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }
  return accessGranted(path, FILE_GENERIC_WRITE);
}

IoFault closeHandle(NativeHandle handle) {
  return ::CloseHandle(handle) != 0 ? IoFault::None : faultFromWindowsError(::GetLastError());
}

bool identityOfPath(const std::string& hostPath, FileIdentity& identity) {
  const std::wstring path = longPathOf(hostPath);
  if (path.empty()) {
    return false;
  }
  // No access to the contents is asked, and folders open too.
  const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileType(handle) == FILE_TYPE_DISK &&
                     ::GetFileInformationByHandle(handle, &information) != 0;
  ::CloseHandle(handle);
  if (known) {
    identity = identityOf(information);
  }
  return known;
}

PathPresence presenceAsSpelled(const std::string& path) {
  const std::wstring wide = longPathOf(path);
  if (wide.empty()) {
    return PathPresence::Unknown;
  }
  if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return PathPresence::Exists;
  }
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathPresence::Missing
                                                                        : PathPresence::Unknown;
}

DirectoryListing listDirectory(const std::string& directory) {
  DirectoryListing listing;
  std::wstring pattern = longPathOf(directory);
  if (pattern.empty()) {
    listing.errorCode = codeOf(::GetLastError());
    listing.fault = faultFromWindowsError(static_cast<DWORD>(listing.errorCode));
    return listing;
  }
  pattern += L"\\*";
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // The root of an empty drive has no entry at all, not even "." and "..".
    if (error != ERROR_FILE_NOT_FOUND) {
      listing.errorCode = codeOf(error);
      listing.fault = faultFromWindowsError(error);
    }
    return listing;
  }
  do {
    const std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") {
      listing.names.push_back(cp437FromWide(name));
    }
  } while (::FindNextFileW(search, &entry) != 0);
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) {
    listing.errorCode = codeOf(error);
    listing.fault = faultFromWindowsError(error);
  }
  ::FindClose(search);
  return listing;
}

std::string linkTarget(const std::string& path) {
  const std::wstring wide = longPathOf(path);
  if (wide.empty()) {
    return {};
  }
  const HANDLE link =
      ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (link == INVALID_HANDLE_VALUE) {
    return {};
  }
  std::string data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
  DWORD got = 0;
  const bool read = ::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                      static_cast<DWORD>(data.size()), &got, nullptr) != 0;
  ::CloseHandle(link);
  if (!read) {
    return {};
  }
  return printNameOfSymbolicLink(std::string_view(data.data(), got));
}

std::string workingDirectory() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) {
    return {};
  }
  std::wstring directory(needed, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(needed, directory.data());
  if (length == 0 || length >= needed) {
    return {};
  }
  directory.resize(length);
  return cp437FromWide(directory);
}

}  // namespace ages::platform
