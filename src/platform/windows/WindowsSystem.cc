#include "platform/windows/WindowsSystem.h"

#include <windows.h>

#include <cstdint>
#include <limits>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/windows/Console.h"

namespace ages::platform {

namespace {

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
  return {*this, static_cast<int>(HandleToLong(handle)), endpoint};
}

OpenResult WindowsSystem::handOut(OpenedHandle opened) {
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
  return handOut(platform::openForReading(hostPath));
}

OpenResult WindowsSystem::openOrCreateForReading(const std::string& hostPath) {
  // Whether this user could write a file whose reading is refused is not
  // asked of Windows (it would take the file's access check):
  // writableWhenRefused stays false, and the refusal is the open's.
  return handOut(platform::openOrCreateForReading(hostPath));
}

OpenResult WindowsSystem::openOrCreateForWriting(const std::string& hostPath) {
  return handOut(platform::openOrCreateForWriting(hostPath));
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

TransferResult WindowsSystem::writeAll(const FileHandle& file, std::span<const char> bytes) {
  // A stream's write waits as long as its reader takes nothing; Windows'
  // break does not end that wait yet.
  return platform::writeAll(nativeOf(file), bytes, file.isStream());
}

IoFault WindowsSystem::cutToEmpty(const FileHandle& file) {
  return platform::cutToEmpty(nativeOf(file));
}

IoFault WindowsSystem::lockForWriting(const FileHandle& file) {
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

PathPresence WindowsSystem::presenceAsSpelled(const std::string& path) {
  return platform::presenceAsSpelled(path);
}

DirectoryListing WindowsSystem::listDirectory(const std::string& directory) {
  return platform::listDirectory(directory);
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

JobStanding WindowsSystem::jobStandingOn(const FileHandle& /*stream*/) {
  // Windows has no job control: no process ever stands behind another on
  // its console.
  return JobStanding::Outside;
}

bool WindowsSystem::standardInputIsInForeground() {
  return true;
}

FileHandle WindowsSystem::standardOutputStream() {
  return handleFor(standardOutputHandle(), Endpoint::File);
}

FileHandle WindowsSystem::openControllingTerminal() {
  return handleFor(openConsoleOutput(), Endpoint::File);
}

void WindowsSystem::writeStandardError(std::string_view bytes,
                                       std::chrono::milliseconds /*waitAfterBreak*/) {
  (void)platform::writeToStream(standardErrorHandle(), bytes);
}

StreamWrite WindowsSystem::writeToStream(const FileHandle& stream, std::string_view bytes,
                                         std::chrono::milliseconds /*waitAfterBreak*/) {
  // A pipe whose reader takes nothing holds this write until it does: the
  // wait after a break is not bounded on Windows yet.
  const TransferResult written = platform::writeToStream(nativeOf(stream), bytes);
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
  return terminalEvents_;
}

unsigned WindowsSystem::takeTerminalEvents() {
  return terminalEvents_.exchange(0);
}

void WindowsSystem::discardKeysAndWaitForKey(const std::function<void()>& /*onTerminalEvent*/) {
  // No terminal event comes on Windows yet (see terminalEvents).
  platform::discardKeysAndWaitForKey(breakRequestsOfProcess());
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
