#include "platform/windows/WindowsSystem.h"

#include <windows.h>

#include <cstdint>
#include <limits>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/windows/Console.h"

namespace ages::platform {

namespace {

// The longest path Windows opens in its long form, less the "\\?\UNC\"
// that the long form puts before it.
constexpr std::size_t LongestLongPath = 32767 - 8;

// The 32-bit form of a handle that Windows guarantees for kernel handles
// (HandleToLong); -1, INVALID_HANDLE_VALUE, is no handle.
bool fitsInt(NativeHandle handle) {
  const auto value = reinterpret_cast<std::intptr_t>(handle);
  return value >= 0 && value <= std::numeric_limits<int>::max();
}

}  // namespace

NativeHandle WindowsSystem::nativeOf(const FileHandle& file) noexcept {
  return LongToHandle(descriptorOf(file));
}

FileHandle WindowsSystem::handleFor(NativeHandle handle, Endpoint endpoint) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !fitsInt(handle)) {
    return {};
  }
  return handOut(static_cast<int>(HandleToLong(handle)), endpoint);
}

OpenResult WindowsSystem::answerOpen(OpenedHandle opened) {
  OpenResult result;
  if (opened.handle != nullptr) {
    if (!fitsInt(opened.handle)) {
      (void)closeHandle(opened.handle);
      result.fault = IoFault::NoHandle;
      return result;
    }
    const bool stream = opened.isCharacterDevice || opened.isFifo;
    result.file = handleFor(opened.handle, stream ? Endpoint::Stream : Endpoint::File);
  }
  result.fault = opened.fault;
  result.errorCode = opened.errorCode;
  result.created = opened.created;
  result.isCharacterDevice = opened.isCharacterDevice;
  result.isFifo = opened.isFifo;
  result.isRegularFile = opened.isRegularFile;
  result.identity = opened.identity;
  return result;
}

OpenResult WindowsSystem::openForReading(const std::string& hostPath) {
  return answerOpen(platform::openForReading(hostPath));
}

OpenResult WindowsSystem::openOrCreateForReading(const std::string& hostPath) {
  OpenResult result = answerOpen(platform::openOrCreateForReading(hostPath));
  // Whether this user may write a file it may not read is asked of the
  // file's security, never by opening it for writing.
  if (result.fault == IoFault::Refused && platform::userMayWrite(hostPath)) {
    FileIdentity identity;
    if (platform::identityOfPath(hostPath, identity)) {
      result.writableWhenRefused = true;
      result.identity = identity;
    }
  }
  return result;
}

OpenResult WindowsSystem::openOrCreateForWriting(const std::string& hostPath) {
  return answerOpen(platform::openOrCreateForWriting(hostPath));
}

TransferResult WindowsSystem::readAt(const FileHandle& file, std::span<char> buffer,
                                     std::uint64_t offset) {
  // A device or a pipe has no positions: what comes next there is not the
  // record at that offset.
  if (file.isStream()) {
    return {.fault = IoFault::Unpositionable};
  }
  return platform::readAt(nativeOf(file), buffer, offset);
}

TransferResult WindowsSystem::readNext(const FileHandle& file, std::span<char> buffer) {
  return platform::readSome(nativeOf(file), buffer);
}

TransferResult WindowsSystem::writeAll(const FileHandle& file, std::span<const char> bytes,
                                       std::chrono::milliseconds waitAfterBreak) {
  if (!file.isStream()) {
    return platform::writeAll(nativeOf(file), bytes, false);
  }
  TransferResult result = platform::writeToStream(
      nativeOf(file), std::string_view(bytes.data(), bytes.size()), waitAfterBreak);
  // A printer or a port that does not answer: the device's time ran out.
  if (result.fault != IoFault::None && result.errorCode == ERROR_NOT_READY) {
    result.fault = IoFault::DeviceTimeout;
  }
  return result;
}

IoFault WindowsSystem::cutToEmpty(const FileHandle& file) {
  return platform::cutToEmpty(nativeOf(file));
}

RoomAnswer WindowsSystem::roomAfterCut(const FileHandle& file, std::uint64_t length) {
  return platform::roomAfterCut(nativeOf(file), length);
}

void WindowsSystem::reserveRoom(const FileHandle& file, std::uint64_t length) {
  platform::reserveRoom(nativeOf(file), length);
}

LockResult WindowsSystem::lockForWriting(const FileHandle& file) {
  return platform::lockForWriting(nativeOf(file));
}

IoFault WindowsSystem::close(FileHandle& file) noexcept {
  const NativeHandle handle = nativeOf(file);
  // Standard output belongs to the process; the run only gives up its
  // handle on it.
  if (handle == standardOutputHandle()) {
    return IoFault::None;
  }
  return closeHandle(handle);
}

std::optional<FileIdentity> WindowsSystem::identityOfPath(const std::string& hostPath) {
  FileIdentity identity;
  if (!platform::identityOfPath(hostPath, identity)) {
    return std::nullopt;
  }
  return identity;
}

FileNameConventions WindowsSystem::fileNameConventions() {
  // Drives, device names and names in any letter case are Windows' own;
  // a path of any length opens through its long form ("\\?\"), up to
  // the 32,767 UTF-16 units Windows takes, less that prefix.
  return {.separator = '\\',
          .driveLetters = true,
          .deviceNames = true,
          .caseBlindNames = true,
          .longestName = NAME_MAX,
          .longestPath = LongestLongPath,
          .nullDevicePath = "NUL",
          .terminalPath = "CON"};
}

PathPresence WindowsSystem::presenceAsSpelled(const std::string& path) {
  return platform::presenceAsSpelled(path);
}

DirectoryListing WindowsSystem::listDirectory(const std::string& directory) {
  return platform::listDirectory(directory);
}

std::optional<std::string> WindowsSystem::linkTarget(const std::string& path) {
  std::string target = platform::linkTarget(path);
  if (target.empty()) {
    return std::nullopt;
  }
  return target;
}

std::optional<std::string> WindowsSystem::workingDirectory() {
  std::string directory = platform::workingDirectory();
  if (directory.empty()) {
    return std::nullopt;
  }
  return directory;
}

bool WindowsSystem::standardInputIsTerminal() {
  return standardInputIsConsole();
}

bool WindowsSystem::standardOutputIsTerminal() {
  return standardOutputIsConsole();
}

JobStanding WindowsSystem::jobStandingOn(const FileHandle& stream) {
  // Windows has no job control: no process ever stands behind another on
  // its console.
  return isConsoleHandle(nativeOf(stream)) ? JobStanding::Foreground : JobStanding::Outside;
}

JobStanding WindowsSystem::standardInputStanding() {
  return standardInputIsConsole() ? JobStanding::Foreground : JobStanding::Outside;
}

FileHandle WindowsSystem::standardOutputStream() {
  return handleFor(standardOutputHandle(), Endpoint::Stream);
}

FileHandle WindowsSystem::openControllingTerminal() {
  return handleFor(openConsoleOutput(), Endpoint::Stream);
}

void WindowsSystem::writeStandardError(std::string_view bytes,
                                       std::chrono::milliseconds waitAfterBreak) {
  (void)platform::writeToStream(standardErrorHandle(), bytes, waitAfterBreak);
}

StreamWrite WindowsSystem::writeToStream(const FileHandle& stream, std::string_view bytes,
                                         std::chrono::milliseconds waitAfterBreak) {
  const TransferResult written = platform::writeToStream(nativeOf(stream), bytes, waitAfterBreak);
  return {.count = written.count, .finished = written.count == bytes.size()};
}

void WindowsSystem::turnEchoOff(const FileHandle& /*terminal*/) {
  // The echo belongs to the console's input, whichever handle shows it;
  // the screen's first change follows, in CP437 and ECMA-48 sequences.
  turnConsoleEchoOff();
  prepareConsoleOutput();
}

void WindowsSystem::restoreTerminal() {
  restoreConsole();
}

const std::atomic<unsigned>& WindowsSystem::terminalEvents() noexcept {
  return consoleEvents();
}

unsigned WindowsSystem::takeTerminalEvents() {
  // A resize changes none of the console's modes: nothing is set again.
  return consoleEvents().exchange(0);
}

bool WindowsSystem::startKeyInput(BreakKey breakKey) {
  return startConsoleKeyInput(breakKey == BreakKey::IsAKey);
}

TypedBytes WindowsSystem::readTypedBytes(std::span<char> buffer, std::chrono::milliseconds wait) {
  return readConsoleKeyBytes(buffer, wait);
}

void WindowsSystem::endKeyInput() {
  endConsoleKeyInput();
}

void WindowsSystem::pause(std::chrono::milliseconds duration) {
  ::Sleep(static_cast<DWORD>(duration.count()));
}

LocalDate WindowsSystem::today() {
  return platform::today();
}

std::atomic<int>& WindowsSystem::breakRequests() noexcept {
  return breakRequestsOfProcess();
}

}  // namespace ages::platform
