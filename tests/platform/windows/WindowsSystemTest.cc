// WindowsSystem on real files in a folder of its own under the temporary
// folder. Where Wine answers otherwise than Windows, the test says so.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Reasons.h"
#include "platform/windows/Console.h"
#include "platform/windows/ControlHandler.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsErrors.h"
#include "platform/windows/WindowsFiles.h"
#include "platform/windows/WindowsSystem.h"

namespace ages::platform {
namespace {

// A fresh folder under the temporary folder, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    std::array<wchar_t, MAX_PATH + 1> base{};
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(base.size()), base.data());
    std::wstring folder(base.data(), length);
    folder += L"ages-win-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
              std::to_wstring(::GetTickCount64());
    EXPECT_NE(::CreateDirectoryW(folder.c_str(), nullptr), 0) << ::GetLastError();
    path_ = cp437FromWide(folder);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() { removeTree(longPathOf(path_)); }

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  static void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") {
          continue;
        }
        const std::wstring inner = folder + L"\\" + name;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          removeTree(inner);
        } else {
          ::DeleteFileW(inner.c_str());
        }
      } while (::FindNextFileW(search, &entry) != 0);
      ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
  }

  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(longPathOf(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
  DWORD written = 0;
  EXPECT_NE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr),
            0);
  ::CloseHandle(file);
}

std::uint64_t sizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(longPathOf(path).c_str(), GetFileExInfoStandard, &data) == 0) {
    return 0;
  }
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32U) | data.nFileSizeLow;
}

std::string readAll(WindowsSystem& system, const FileHandle& file, std::size_t size) {
  std::string bytes(size, '\0');
  const TransferResult read = system.readAt(file, bytes, 0);
  EXPECT_EQ(read.fault, IoFault::None);
  bytes.resize(read.count);
  return bytes;
}

// Another program's handle on a file, with the access and sharing it asks.
struct OtherProgram {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OtherProgram(const std::string& path, DWORD access, DWORD share)
      : handle(::CreateFileW(longPathOf(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  ~OtherProgram() {
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
    }
  }
};

TEST(WindowsSharing, ASecondWriterOfTheChartIsRefusedAndCallersStillRead) {
  TempFolder board;
  const std::string chart = board / "AGES.ANS";
  writeFile(chart, "the old chart\r\n");
  WindowsSystem system;
  OpenResult first = system.openOrCreateForWriting(chart);
  ASSERT_EQ(first.fault, IoFault::None);
  EXPECT_TRUE(first.isRegularFile);
  EXPECT_FALSE(first.created);

  const OpenResult second = system.openOrCreateForWriting(chart);
  EXPECT_EQ(second.fault, IoFault::Conflict);
  EXPECT_EQ(second.errorCode, ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(second.file.isOpen());

  // A caller shown the bulletin opens it for reading, as a board does.
  OpenResult reader = system.openForReading(chart);
  ASSERT_EQ(reader.fault, IoFault::None);
  EXPECT_EQ(readAll(system, reader.file, 64), "the old chart\r\n");
}

TEST(WindowsSharing, TheChartIsRefusedWhileAnotherProgramWritesIt) {
  TempFolder board;
  const std::string chart = board / "AGES.ANS";
  writeFile(chart, "x");
  const OtherProgram writer(chart, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
  WindowsSystem system;
  EXPECT_EQ(system.openOrCreateForWriting(chart).fault, IoFault::Conflict);
}

TEST(WindowsLocks, ALockAnotherProgramHoldsOnAnyPartIsAConflict) {
  TempFolder board;
  const std::string chart = board / "AGES.ANS";
  writeFile(chart, "the old chart\r\n");
  // A reader that lets writers in and locks one byte far into the file.
  const OtherProgram locker(chart, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(locker.handle, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  at.Offset = 1000000;
  ASSERT_NE(::LockFileEx(locker.handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at), 0);

  WindowsSystem system;
  OpenResult chartFile = system.openOrCreateForWriting(chart);
  ASSERT_EQ(chartFile.fault, IoFault::None);
  const LockResult lock = system.lockForWriting(chartFile.file);
  EXPECT_EQ(lock.answer, LockAnswer::HeldElsewhere);
  EXPECT_EQ(lock.errorCode, static_cast<int>(ERROR_LOCK_VIOLATION));
  // The old chart is whole.
  EXPECT_EQ(sizeOf(chart), 15U);
}

TEST(WindowsLocks, TheRunsLockKeepsOthersOutAndItsOwnWritesAndCutGoOn) {
  TempFolder board;
  const std::string chart = board / "AGES.ANS";
  writeFile(chart, "the old chart\r\n");
  WindowsSystem system;
  OpenResult chartFile = system.openOrCreateForWriting(chart);
  ASSERT_EQ(chartFile.fault, IoFault::None);
  ASSERT_EQ(system.lockForWriting(chartFile.file).answer, LockAnswer::Held);

  const OtherProgram other(chart, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(other.handle, INVALID_HANDLE_VALUE);
  // A caller still reads the old chart while the run holds its lock. On
  // Windows a read of a byte another handle has locked fails with
  // ERROR_LOCK_VIOLATION, so a lock over the chart's own bytes fails this;
  // Wine does not hold reads to locks, and passes it either way.
  char old[64]{};
  DWORD got = 0;
  EXPECT_NE(::ReadFile(other.handle, old, sizeof old, &got, nullptr), 0) << ::GetLastError();
  EXPECT_EQ(std::string(old, got), "the old chart\r\n");
  // A second run's lock over the whole file is refused.
  OVERLAPPED at{};
  EXPECT_EQ(::LockFileEx(other.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         MAXDWORD, MAXDWORD, &at),
            0);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  // So is a second run's own lock, on the same system.
  OpenResult secondRun = system.openOrCreateForReading(chart);
  ASSERT_EQ(secondRun.fault, IoFault::None);
  EXPECT_EQ(system.lockForWriting(secondRun.file).answer, LockAnswer::HeldElsewhere);

  EXPECT_EQ(system.cutToEmpty(chartFile.file), IoFault::None);
  const std::string chartBytes = "\x1b[2J new chart";
  const TransferResult written = system.writeAll(chartFile.file, chartBytes);
  EXPECT_EQ(written.fault, IoFault::None);
  EXPECT_EQ(written.count, chartBytes.size());
  EXPECT_EQ(chartFile.file.close(), IoFault::None);
  EXPECT_EQ(sizeOf(chart), chartBytes.size());
}

TEST(WindowsUserBase, TheBoardGoesOnWritingTheOpenUserBase) {
  TempFolder board;
  const std::string users = board / "USERS.DAT";
  writeFile(users, std::string(1567, 'a'));
  WindowsSystem system;
  OpenResult userBase = system.openOrCreateForReading(users);
  ASSERT_EQ(userBase.fault, IoFault::None);
  EXPECT_FALSE(userBase.created);

  // The board appends a user while the walk is under way.
  const OtherProgram board_(users, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(board_.handle, INVALID_HANDLE_VALUE) << ::GetLastError();
  ASSERT_NE(::SetFilePointer(board_.handle, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  const std::string record(1567, 'b');
  DWORD written = 0;
  ASSERT_NE(::WriteFile(board_.handle, record.data(), 1567, &written, nullptr), 0);

  std::string image(1567, '\0');
  const TransferResult second = system.readAt(userBase.file, image, 1567);
  EXPECT_EQ(second.fault, IoFault::None);
  EXPECT_EQ(image, record);
  const TransferResult end = system.readAt(userBase.file, image, std::uint64_t{2} * 1567);
  EXPECT_EQ(end.fault, IoFault::None);
  EXPECT_EQ(end.count, 0U);
}

TEST(WindowsUserBase, AMissingUserBaseIsCreatedOnlyInAnExistingFolder) {
  TempFolder board;
  WindowsSystem system;
  const OpenResult fresh = system.openOrCreateForReading(board / "users.dat");
  EXPECT_EQ(fresh.fault, IoFault::None);
  EXPECT_TRUE(fresh.created);
  EXPECT_TRUE(fresh.isRegularFile);

  const OpenResult noFolder = system.openOrCreateForReading(board / "DATA\\users.dat");
  EXPECT_EQ(noFolder.fault, IoFault::DirectoryMissing);
  EXPECT_EQ(noFolder.errorCode, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(system.openForReading(board / "ages.cfg").fault, IoFault::FileMissing);
  // A folder named as a file is refused.
  EXPECT_EQ(system.openForReading(board.path()).fault, IoFault::Refused);
}

TEST(WindowsDevices, DeviceNamesAreWindowsOwnDevices) {
  WindowsSystem system;
  for (const char* name : {"NUL", "nul", "Nul:", "NUL:"}) {
    SCOPED_TRACE(name);
    OpenResult device = system.openOrCreateForWriting(name);
    ASSERT_EQ(device.fault, IoFault::None);
    EXPECT_TRUE(device.isCharacterDevice);
    EXPECT_FALSE(device.isRegularFile);
    EXPECT_FALSE(device.created);
    EXPECT_TRUE(device.file.isStream());
    const TransferResult written = system.writeAll(device.file, std::string_view("chart"));
    EXPECT_EQ(written.count, 5U);
    // A device has no records at offsets.
    std::array<char, 16> image{};
    EXPECT_EQ(system.readAt(device.file, image, 0).fault, IoFault::Unpositionable);
  }
  // Two opens of devices are never taken for one file.
  const OpenResult one = system.openOrCreateForWriting("NUL");
  const OpenResult other = system.openOrCreateForWriting("NUL");
  EXPECT_NE(one.identity, other.identity);
}

// The first drive letter from Z back to D that names no drive.
char missingDrive() {
  const DWORD drives = ::GetLogicalDrives();
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    if ((drives & (1U << static_cast<unsigned>(letter - 'A'))) == 0) {
      return letter;
    }
  }
  return '\0';
}

TEST(WindowsDrives, AnExistingDriveIsTheSystemsAndAMissingOneIsNoDevice) {
  TempFolder board;
  WindowsSystem system;
  // The board's own path begins with its drive letter.
  ASSERT_EQ(board.path()[1], ':');
  const OpenResult onDrive = system.openOrCreateForWriting(board / "AGES.ANS");
  EXPECT_EQ(onDrive.fault, IoFault::None);
  EXPECT_TRUE(onDrive.created);

  // Windows answers a path on a missing drive with ERROR_PATH_NOT_FOUND,
  // Wine with ERROR_FILE_NOT_FOUND: either is the missing drive's fault.
  const char letter = missingDrive();
  ASSERT_NE(letter, '\0');
  for (const std::string& path :
       {std::string(1, letter) + ":\\BBS\\AGES.ANS", std::string(1, letter) + ":AGES.ANS"}) {
    SCOPED_TRACE(path);
    const OpenResult missing = system.openOrCreateForWriting(path);
    EXPECT_EQ(missing.fault, IoFault::NoDevice) << "error " << missing.errorCode;
    EXPECT_FALSE(missing.file.isOpen());
  }
}

TEST(WindowsNames, ANameInAnotherLetterCaseIsTheSameFile) {
  TempFolder board;
  writeFile(board / "USERS.DAT", std::string(1567, 'u'));
  WindowsSystem system;
  const OpenResult asWritten = system.openForReading(board / "USERS.DAT");
  const OpenResult lower = system.openForReading(board / "users.dat");
  const OpenResult mixed = system.openForReading(board / "Users.Dat");
  ASSERT_EQ(lower.fault, IoFault::None);
  ASSERT_EQ(mixed.fault, IoFault::None);
  EXPECT_EQ(lower.identity, asWritten.identity);
  EXPECT_EQ(mixed.identity, asWritten.identity);
  EXPECT_EQ(system.presenceAsSpelled(board / "uSERS.dAT"), PathPresence::Exists);
  EXPECT_EQ(system.presenceAsSpelled(board / "GONE.DAT"), PathPresence::Missing);
}

TEST(WindowsNames, AHardLinkToTheUserBaseIsTheSameIdentity) {
  TempFolder board;
  const std::string users = board / "USERS.DAT";
  const std::string link = board / "AGES.ANS";
  writeFile(users, std::string(1567, 'u'));
  ASSERT_NE(::CreateHardLinkW(longPathOf(link).c_str(), longPathOf(users).c_str(), nullptr), 0)
      << ::GetLastError();
  WindowsSystem system;
  const OpenResult userBase = system.openOrCreateForReading(users);
  ASSERT_EQ(userBase.fault, IoFault::None);
  const std::optional<FileIdentity> linked = system.identityOfPath(link);
  ASSERT_TRUE(linked.has_value());
  EXPECT_EQ(*linked, userBase.identity);
  const OpenResult chart = system.openOrCreateForWriting(link);
  ASSERT_EQ(chart.fault, IoFault::None);
  EXPECT_EQ(chart.identity, userBase.identity);
  // Another file is another identity.
  writeFile(board / "OTHER.DAT", "o");
  EXPECT_NE(system.identityOfPath(board / "OTHER.DAT"), userBase.identity);
}

TEST(WindowsNames, APathLongerThanMaxPathOpens) {
  TempFolder board;
  std::string folder = board.path();
  const std::string part(60, 'd');
  for (int depth = 0; depth < 5; ++depth) {
    folder += "\\" + part + std::to_string(depth);
    ASSERT_NE(::CreateDirectoryW(longPathOf(folder).c_str(), nullptr), 0) << ::GetLastError();
  }
  const std::string chart = folder + "\\AGES.ANS";
  ASSERT_GT(chart.size(), static_cast<std::size_t>(MAX_PATH));
  WindowsSystem system;
  OpenResult written = system.openOrCreateForWriting(chart);
  ASSERT_EQ(written.fault, IoFault::None) << written.errorCode;
  EXPECT_TRUE(written.created);
  EXPECT_EQ(system.writeAll(written.file, std::string_view("chart")).count, 5U);
  EXPECT_EQ(written.file.close(), IoFault::None);
  OpenResult read = system.openForReading(chart);
  ASSERT_EQ(read.fault, IoFault::None);
  EXPECT_EQ(readAll(system, read.file, 16), "chart");
  EXPECT_TRUE(system.identityOfPath(chart).has_value());
  // Slashes and dots are taken out in the long form, as Windows does.
  EXPECT_EQ(system.presenceAsSpelled(folder + "/./AGES.ANS"), PathPresence::Exists);
}

TEST(WindowsNames, AFolderNamedInCp437LettersIsFound) {
  TempFolder board;
  // "BÄR" and "ÜBER" as the board's own characters: 0x8E is Ä, 0x9A is Ü.
  const std::string folder = board / "B\x8ER";
  ASSERT_NE(::CreateDirectoryW((wideFromCp437(board.path()) + L"\\B\u00C4R").c_str(), nullptr), 0);
  writeFile(folder +
                "\\\x9A"
                "BER.DAT",
            "u");
  WindowsSystem system;
  const OpenResult opened = system.openForReading(folder +
                                                  "\\\x9A"
                                                  "BER.DAT");
  EXPECT_EQ(opened.fault, IoFault::None);
  const DirectoryListing listing = system.listDirectory(folder);
  EXPECT_EQ(listing.fault, IoFault::None);
  EXPECT_EQ(listing.names, std::vector<std::string>{"\x9A"
                                                    "BER.DAT"});
}

TEST(WindowsErrors, EveryErrorWindowsGivesAFileCallHasItsFault) {
  struct Row {
    DWORD error;
    IoFault fault;
  };
  const Row rows[] = {
      {ERROR_SUCCESS, IoFault::None},
      {ERROR_FILE_NOT_FOUND, IoFault::FileMissing},
      {ERROR_PATH_NOT_FOUND, IoFault::DirectoryMissing},
      {ERROR_DIRECTORY, IoFault::DirectoryMissing},
      {ERROR_BAD_NETPATH, IoFault::DirectoryMissing},
      {ERROR_BAD_NET_NAME, IoFault::DirectoryMissing},
      {ERROR_ACCESS_DENIED, IoFault::Refused},
      {ERROR_INVALID_HANDLE, IoFault::Refused},
      {ERROR_NETWORK_ACCESS_DENIED, IoFault::Refused},
      {ERROR_WRITE_PROTECT, IoFault::ReadOnlyMedium},
      {ERROR_SHARING_VIOLATION, IoFault::Conflict},
      {ERROR_LOCK_VIOLATION, IoFault::Conflict},
      {ERROR_DRIVE_LOCKED, IoFault::Conflict},
      {ERROR_USER_MAPPED_FILE, IoFault::Conflict},
      {ERROR_TOO_MANY_OPEN_FILES, IoFault::NoHandle},
      {ERROR_DISK_FULL, IoFault::NoSpace},
      {ERROR_HANDLE_DISK_FULL, IoFault::NoSpace},
      {ERROR_CANNOT_MAKE, IoFault::NoSpace},
      {ERROR_FILE_TOO_LARGE, IoFault::TooLarge},
      {ERROR_INVALID_NAME, IoFault::NameTooLong},
      {ERROR_BAD_PATHNAME, IoFault::NameTooLong},
      {ERROR_FILENAME_EXCED_RANGE, IoFault::NameTooLong},
      {ERROR_INVALID_DRIVE, IoFault::NoDevice},
      {ERROR_BAD_UNIT, IoFault::NoDevice},
      {ERROR_DEV_NOT_EXIST, IoFault::NoDevice},
      {ERROR_NOT_READY, IoFault::NoMedium},
      {ERROR_NO_MEDIA_IN_DRIVE, IoFault::NoMedium},
      {ERROR_UNRECOGNIZED_MEDIA, IoFault::WrongMedium},
      {ERROR_NOT_DOS_DISK, IoFault::WrongMedium},
      {ERROR_SEM_TIMEOUT, IoFault::DeviceTimeout},
      {ERROR_WRITE_FAULT, IoFault::WriteFault},
      {ERROR_OUT_OF_PAPER, IoFault::OutOfPaper},
      {ERROR_CRC, IoFault::DeviceFailure},
      {ERROR_READ_FAULT, IoFault::DeviceFailure},
      {ERROR_GEN_FAILURE, IoFault::DeviceFailure},
      {ERROR_SECTOR_NOT_FOUND, IoFault::DeviceFailure},
      {ERROR_NEGATIVE_SEEK, IoFault::BadOffset},
      {ERROR_SEEK_ON_DEVICE, IoFault::Unpositionable},
      {ERROR_NOT_ENOUGH_MEMORY, IoFault::NoMemory},
      {ERROR_OUTOFMEMORY, IoFault::NoMemory},
      {ERROR_ALREADY_EXISTS, IoFault::Other},
      {ERROR_NOT_SUPPORTED, IoFault::Other},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(faultFromWindowsError(row.error), row.fault) << "error " << row.error;
  }
}

TEST(WindowsErrors, TheReasonIsWindowsOwnMessageOnOneLine) {
  for (const IoFault fault : {IoFault::FileMissing, IoFault::Conflict, IoFault::NoSpace}) {
    const std::string reason = reasonText(fault, 0);
    SCOPED_TRACE(reason);
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(reason.back(), '.');
    EXPECT_NE(reason.back(), ' ');
  }
  EXPECT_EQ(reasonText(IoFault::None, 0), "");
  EXPECT_EQ(reasonText(IoFault::Other, 0), "");
  // Given a code, the code's own message, whatever the fault.
  EXPECT_EQ(reasonText(IoFault::Other, ERROR_SHARING_VIOLATION), reasonText(IoFault::Conflict, 0));
}

// What the lock over a whole chart answers: held by this open, held by
// another program's lock, and not offered by a device.
TEST(WindowsLocks, EachAnswerOfTheLock) {
  TempFolder board;
  const std::string chart = board / "AGES.ANS";
  writeFile(chart, "the old chart\r\n");
  WindowsSystem system;
  OpenResult first = system.openOrCreateForWriting(chart);
  ASSERT_EQ(first.fault, IoFault::None);
  EXPECT_EQ(system.lockForWriting(first.file).answer, LockAnswer::Held);

  // A second writer is kept out by the chart's sharing; a reader that
  // asks for the lock finds it held, as a second run would.
  EXPECT_EQ(system.openOrCreateForWriting(chart).fault, IoFault::Conflict);
  const OtherProgram other(chart, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(other.handle, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  EXPECT_EQ(::LockFileEx(other.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         MAXDWORD, MAXDWORD, &at),
            0);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));

  // The null device has no locks: nothing is held, and the run goes on.
  OpenResult device = system.openOrCreateForWriting("NUL");
  ASSERT_EQ(device.fault, IoFault::None);
  const LockResult onDevice = system.lockForWriting(device.file);
  EXPECT_EQ(onDevice.answer, LockAnswer::NotOffered) << onDevice.errorCode;
}

// The room question counts the free room of the chart's volume and the
// chart's own allocation; the reservation changes neither length nor
// contents.
TEST(WindowsRoom, TheVolumesFreeRoomAndTheChartsOwn) {
  TempFolder board;
  const std::string chart = board / "AGES.ANS";
  const std::string old(70000, 'x');
  writeFile(chart, old);
  WindowsSystem system;
  OpenResult file = system.openOrCreateForWriting(chart);
  ASSERT_EQ(file.fault, IoFault::None);
  EXPECT_EQ(system.roomAfterCut(file.file, 4000).fault, IoFault::None);
  EXPECT_EQ(system.roomAfterCut(file.file, old.size()).fault, IoFault::None);
  ULARGE_INTEGER freeToCaller{};
  ASSERT_NE(
      ::GetDiskFreeSpaceExW(wideFromCp437(board.path()).c_str(), &freeToCaller, nullptr, nullptr),
      0);
  const RoomAnswer beyond = system.roomAfterCut(file.file, freeToCaller.QuadPart + (1ULL << 30U));
  EXPECT_EQ(beyond.fault, IoFault::NoSpace);
  EXPECT_EQ(beyond.errorCode, static_cast<int>(ERROR_DISK_FULL));

  system.reserveRoom(file.file, 200000);
  EXPECT_EQ(sizeOf(chart), old.size());
  EXPECT_EQ(readAll(system, system.openForReading(chart).file, old.size() + 1), old);
}

// The conventions the path texts are resolved with: Windows' own names.
TEST(WindowsNames, TheConventionsAreWindowsOwn) {
  WindowsSystem system;
  const FileNameConventions conventions = system.fileNameConventions();
  EXPECT_EQ(conventions.separator, '\\');
  EXPECT_TRUE(conventions.driveLetters);
  EXPECT_TRUE(conventions.deviceNames);
  EXPECT_TRUE(conventions.caseBlindNames);
  EXPECT_GT(conventions.longestPath, std::size_t{MAX_PATH});
  // A name of the longest length opens, in a path longer than MAX_PATH.
  TempFolder board;
  std::string folder = board.path();
  while (folder.size() <= MAX_PATH) {
    folder += "\\" + std::string(60, 'f');
    ASSERT_NE(::CreateDirectoryW(longPathOf(folder).c_str(), nullptr), 0) << ::GetLastError();
  }
  const std::string longest = folder + "\\" + std::string(conventions.longestName, 'n');
  OpenResult opened = system.openOrCreateForWriting(longest);
  EXPECT_EQ(opened.fault, IoFault::None) << opened.errorCode;
  EXPECT_TRUE(opened.created);
}

// Standard input and a handle on a file stand outside any console's
// front; only the console itself is in front (Windows has no background).
TEST(WindowsConsole, AFileStandsOutsideTheConsole) {
  TempFolder board;
  const std::string chart = board / "AGES.ANS";
  WindowsSystem system;
  OpenResult file = system.openOrCreateForWriting(chart);
  ASSERT_EQ(file.fault, IoFault::None);
  EXPECT_EQ(system.jobStandingOn(file.file), JobStanding::Outside);
  EXPECT_EQ(system.standardInputStanding() == JobStanding::Foreground,
            system.standardInputIsTerminal());
}

// A user base whose reading is refused is asked whether this user may
// write it, without opening it for writing: its security lets everyone
// write it and no one read it, and its last write time stays as it was.
// A read-only one whose reading is refused is not writable.
TEST(WindowsUserBase, AUserBaseRefusedForReadingIsAskedWhetherItIsWritable) {
  TempFolder board;
  const std::string users = board / "USERS.DAT";
  writeFile(users, "record");
  // D: the list of access; A;;FW;;;WD: everyone may write, nothing more.
  PSECURITY_DESCRIPTOR writeOnly = nullptr;
  ASSERT_NE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"D:P(A;;FW;;;WD)", SDDL_REVISION_1, &writeOnly, nullptr),
            0);
  ASSERT_NE(::SetFileSecurityW(longPathOf(users).c_str(), DACL_SECURITY_INFORMATION, writeOnly), 0);
  ::LocalFree(writeOnly);
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_NE(::GetFileAttributesExW(longPathOf(users).c_str(), GetFileExInfoStandard, &before), 0);
  WindowsSystem system;
  OpenResult refused = system.openOrCreateForReading(users);
  if (refused.fault == IoFault::None) {
    // Wine keeps a file's security and answers questions about it, but
    // opens the file by its Unix permissions alone.
    GTEST_SKIP() << "the system opened a file its security lets no one read";
  }
  ASSERT_EQ(refused.fault, IoFault::Refused);
  EXPECT_TRUE(refused.writableWhenRefused);
  EXPECT_EQ(refused.identity, *system.identityOfPath(users));
  WIN32_FILE_ATTRIBUTE_DATA after{};
  ASSERT_NE(::GetFileAttributesExW(longPathOf(users).c_str(), GetFileExInfoStandard, &after), 0);
  EXPECT_EQ(::CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0);
  EXPECT_EQ(sizeOf(users), 6U);

  ASSERT_NE(::SetFileAttributesW(longPathOf(users).c_str(), FILE_ATTRIBUTE_READONLY), 0);
  refused = system.openOrCreateForReading(users);
  EXPECT_EQ(refused.fault, IoFault::Refused);
  EXPECT_FALSE(refused.writableWhenRefused);
  ::SetFileAttributesW(longPathOf(users).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Whether the file's list of access reads back as it was set.
bool keepsSecurity(const std::string& path, const wchar_t* security) {
  DWORD needed = 0;
  (void)::GetFileSecurityW(longPathOf(path).c_str(), DACL_SECURITY_INFORMATION, nullptr, 0,
                           &needed);
  std::string descriptor(needed, '\0');
  if (needed == 0 || ::GetFileSecurityW(longPathOf(path).c_str(), DACL_SECURITY_INFORMATION,
                                        descriptor.data(), needed, &needed) == 0) {
    return false;
  }
  LPWSTR text = nullptr;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) == 0) {
    return false;
  }
  const bool same = std::wstring(text) == security;
  ::LocalFree(text);
  return same;
}

// Whether this user may write a file is asked of the file's security and
// its read-only attribute, as Windows itself would answer an open for
// writing.
TEST(WindowsUserBase, WhetherThisUserMayWriteIsTheFilesSecuritysAnswer) {
  TempFolder board;
  const std::string users = board / "USERS.DAT";
  writeFile(users, "record");
  const struct {
    const wchar_t* security;  // the list of access, in Windows' own notation
    DWORD attributes;
    bool mayWrite;
  } cases[] = {
      {L"D:P(A;;FW;;;WD)", FILE_ATTRIBUTE_NORMAL, true},   // everyone may write, not read
      {L"D:P(A;;FA;;;WD)", FILE_ATTRIBUTE_NORMAL, true},   // everyone may do anything
      {L"D:P(A;;FR;;;WD)", FILE_ATTRIBUTE_NORMAL, false},  // everyone may read, not write
      {L"D:P", FILE_ATTRIBUTE_NORMAL, false},              // no one may do anything
      {L"D:P(A;;FA;;;WD)", FILE_ATTRIBUTE_READONLY, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.security << " " << c.attributes);
    ASSERT_NE(::SetFileAttributesW(longPathOf(users).c_str(), FILE_ATTRIBUTE_NORMAL), 0);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_NE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.security, SDDL_REVISION_1,
                                                                     &descriptor, nullptr),
              0);
    ASSERT_NE(::SetFileSecurityW(longPathOf(users).c_str(), DACL_SECURITY_INFORMATION, descriptor),
              0);
    ::LocalFree(descriptor);
    if (!keepsSecurity(users, c.security)) {
      // Wine takes a file's security and answers it back, but keeps it
      // only on a file system with extended attributes.
      GTEST_SKIP() << "the file system keeps no security of the file's own";
    }
    ASSERT_NE(::SetFileAttributesW(longPathOf(users).c_str(), c.attributes), 0);
    EXPECT_EQ(userMayWrite(users), c.mayWrite);
  }
  ::SetFileAttributesW(longPathOf(users).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A write to a pipe whose reader takes nothing waits; once a break has come
// it waits no longer than its wait after the break, then the control
// handler's thread ends it, and the bytes not taken are dropped.
TEST(WindowsBreak, AWriteBlockedOnAFullPipeIsEndedAfterTheBreak) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_NE(::CreatePipe(&reader, &writer, nullptr, 4096), 0);
  noteWritingThread();
  const std::string bytes(1 << 20, 'x');
  // The console's control handler, on a thread of its own: a break while
  // the write waits, then the end of the write once its wait is over.
  std::thread handler([] {
    ::Sleep(100);
    noteBreak(SIGINT);
    endBlockedWriteAfterBreak();
  });
  const ULONGLONG start = ::GetTickCount64();
  const TransferResult written = writeToStream(writer, bytes, std::chrono::milliseconds(200));
  handler.join();
  EXPECT_TRUE(written.endedByBreak);
  EXPECT_EQ(written.fault, IoFault::None);
  EXPECT_LT(written.count, bytes.size());
  EXPECT_GE(::GetTickCount64() - start, 200U);
  // A write after the wait is over does not wait at all.
  EXPECT_TRUE(writeToStream(writer, bytes, std::chrono::milliseconds(200)).endedByBreak);
  ::CloseHandle(reader);
  ::CloseHandle(writer);
}

// Each control event the console sends, as the break request it makes;
// the request is cleared before each case. Wine sends no close, logoff or shutdown event to a
// console program (it ends the program when its console goes), so the handler is called here as
// Windows calls it, on a thread of its own.
TEST(WindowsBreak, EachControlEventIsTheBreakItStandsFor) {
  const struct {
    const char* name;
    DWORD event;
    int request;
    bool returns;  // false: it waits for the run to end the process
  } events[] = {
      {"Ctrl+C", CTRL_C_EVENT, SIGINT, true},
      {"Ctrl+Break", CTRL_BREAK_EVENT, SIGBREAK, true},
      {"window closed", CTRL_CLOSE_EVENT, SIGTERM, false},
      {"logoff", CTRL_LOGOFF_EVENT, SIGTERM, false},
      {"shutdown", CTRL_SHUTDOWN_EVENT, SIGTERM, false},
  };
  for (const auto& c : events) {
    SCOPED_TRACE(c.name);
    breakRequestsOfProcess().store(0);
    // Shared with the thread, which outlives the case when it waits.
    struct Call {
      std::atomic<bool> returned{false};
      std::atomic<BOOL> answer{FALSE};
    };
    const auto call = std::make_shared<Call>();
    // Left to run on when it waits: the test process's end ends it.
    std::thread([event = c.event, call] {
      call->answer.store(handleConsoleControl(event));
      call->returned.store(true);
    }).detach();
    // No time limit: a busy machine may start the thread late, and a
    // handler that never sets the request is caught by the test's timeout.
    while (breakRequestsOfProcess().load() == 0) {
      ::Sleep(10);
    }
    EXPECT_EQ(breakRequestsOfProcess().load(), c.request);
    if (c.returns) {
      while (!call->returned.load()) {
        ::Sleep(10);
      }
      EXPECT_EQ(call->answer.load(), TRUE);
    } else {
      ::Sleep(200);
      EXPECT_FALSE(call->returned.load())
          << "Windows would end the process before the run's end step";
    }
  }
  // Not a console event of a break.
  EXPECT_EQ(handleConsoleControl(0xFFFFU), FALSE);
}

}  // namespace
}  // namespace ages::platform
