#include "platform/posix/PosixSystem.h"

#include <thread>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/posix/Files.h"
#include "platform/posix/Terminal.h"

namespace ages::platform {

namespace {

constexpr int StandardOutputDescriptor = 1;
constexpr int StandardErrorDescriptor = 2;

}  // namespace

OpenResult PosixSystem::handOut(OpenedDescriptor opened) {
  OpenResult result;
  if (opened.fd >= 0) {
    const bool stream = opened.isCharacterDevice || opened.isFifo;
    result.file = FileHandle(*this, opened.fd, stream ? Endpoint::Stream : Endpoint::File);
  }
  result.fault = opened.fault;
  result.errorCode = opened.errorCode;
  result.created = opened.created;
  result.writableWhenRefused = opened.writableWhenRefused;
  result.isCharacterDevice = opened.isCharacterDevice;
  result.isFifo = opened.isFifo;
  result.isRegularFile = opened.isRegularFile;
  result.identity = opened.identity;
  return result;
}

OpenResult PosixSystem::openForReading(const std::string& hostPath) {
  return handOut(platform::openForReading(hostPath));
}

OpenResult PosixSystem::openOrCreateForReading(const std::string& hostPath) {
  return handOut(platform::openOrCreateForReading(hostPath));
}

OpenResult PosixSystem::openOrCreateForWriting(const std::string& hostPath) {
  return handOut(platform::openOrCreateForWriting(hostPath));
}

TransferResult PosixSystem::readAt(const FileHandle& file, std::span<char> buffer,
                                   std::uint64_t offset) {
  return platform::readAt(descriptorOf(file), buffer, offset);
}

TransferResult PosixSystem::readNext(const FileHandle& file, std::span<char> buffer) {
  return platform::readSome(descriptorOf(file), buffer);
}

TransferResult PosixSystem::writeAll(const FileHandle& file, std::span<const char> bytes) {
  // A file on disk takes its bytes in a moment; a stream's reader may stop
  // taking them, and then only a break ends the wait: once one has come, a
  // write the reader does not take at once ends, and the answer says so.
  if (file.isStream()) {
    return platform::writeToStream(descriptorOf(file), std::string_view(bytes.data(), bytes.size()),
                                   std::chrono::milliseconds(0));
  }
  return platform::writeAll(descriptorOf(file), bytes);
}

IoFault PosixSystem::cutToEmpty(const FileHandle& file) {
  return platform::cutToEmpty(descriptorOf(file));
}

IoFault PosixSystem::lockForWriting(const FileHandle& file) {
  return platform::lockForWriting(descriptorOf(file));
}

IoFault PosixSystem::close(FileHandle& file) noexcept {
  const int descriptor = descriptorOf(file);
  // Standard output belongs to the process, which reserved it at start;
  // the run only gives up its handle on it.
  if (descriptor == StandardOutputDescriptor) {
    return IoFault::None;
  }
  return platform::closeFile(descriptor);
}

std::optional<FileIdentity> PosixSystem::identityOfPath(const std::string& hostPath) {
  FileIdentity identity;
  if (!platform::identityOfPath(hostPath, identity)) {
    return std::nullopt;
  }
  return identity;
}

PathPresence PosixSystem::presenceAsSpelled(const std::string& path) {
  return platform::presenceAsSpelled(path);
}

DirectoryListing PosixSystem::listDirectory(const std::string& directory) {
  return platform::listDirectory(directory);
}

std::optional<std::string> PosixSystem::workingDirectory() {
  std::string directory = platform::workingDirectory();
  if (directory.empty()) {
    return std::nullopt;
  }
  return directory;
}

bool PosixSystem::standardInputIsTerminal() {
  return platform::standardInputIsTerminal();
}

bool PosixSystem::standardOutputIsTerminal() {
  return platform::standardOutputIsTerminal();
}

JobStanding PosixSystem::jobStandingOn(const FileHandle& stream) {
  return platform::jobStandingOn(descriptorOf(stream));
}

bool PosixSystem::standardInputIsInForeground() {
  return platform::standardInputIsInForeground();
}

FileHandle PosixSystem::standardOutputStream() {
  return {*this, StandardOutputDescriptor};
}

FileHandle PosixSystem::openControllingTerminal() {
  const int descriptor = platform::openControllingTerminal();
  if (descriptor < 0) {
    return {};
  }
  return {*this, descriptor};
}

void PosixSystem::writeStandardError(std::string_view bytes,
                                     std::chrono::milliseconds waitAfterBreak) {
  (void)platform::writeToStream(StandardErrorDescriptor, bytes, waitAfterBreak);
}

StreamWrite PosixSystem::writeToStream(const FileHandle& stream, std::string_view bytes,
                                       std::chrono::milliseconds waitAfterBreak) {
  const TransferResult written =
      platform::writeToStream(descriptorOf(stream), bytes, waitAfterBreak);
  return {.count = written.count, .finished = written.count == bytes.size()};
}

void PosixSystem::turnEchoOff(const FileHandle& terminal) {
  platform::turnEchoOff(descriptorOf(terminal));
}

void PosixSystem::restoreTerminal() {
  platform::restoreTerminal();
}

const std::atomic<unsigned>& PosixSystem::terminalEvents() noexcept {
  return terminalEventsOfProcess();
}

unsigned PosixSystem::takeTerminalEvents() {
  return platform::takeTerminalEvents();
}

void PosixSystem::discardKeysAndWaitForKey(const std::function<void()>& onTerminalEvent) {
  platform::discardKeysAndWaitForKey(breakRequestsOfProcess(), onTerminalEvent);
}

void PosixSystem::pause(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

LocalDate PosixSystem::today() {
  return platform::today();
}

std::atomic<int>& PosixSystem::breakRequests() noexcept {
  return breakRequestsOfProcess();
}

}  // namespace ages::platform
