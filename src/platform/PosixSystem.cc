/*
 * Carries out the system interface by passing calls to free functions of the platform namespace
 * and turning their raw answers, such as descriptors, flags and empty strings, into handles and
 * optionals. The three file opens go through one conversion that wraps a usable descriptor in a
 * handle, and later reads, writes, cuts and locks take the descriptor back out of it. The object
 * keeps no data itself; break requests and terminal events live in process-wide atomics. Where a
 * member shares its name with a free function, the platform:: prefix is required, since the
 * unqualified name would find the member instead.
 */
#include "platform/PosixSystem.h"

#include <thread>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Terminal.h"

namespace ages::platform {

namespace {

constexpr int StandardErrorDescriptor = 2;

}  // namespace

// Wraps the descriptor only when it is 0 or more, so a failed open leaves the default handle while
// the fault and error code still reach the caller.
OpenResult PosixSystem::owned(OpenedDescriptor opened) {
  OpenResult result;
  if (opened.fd >= 0) {
    result.file = FileHandle(*this, opened.fd);
  }
  result.fault = opened.fault;
  result.errorCode = opened.errorCode;
  result.created = opened.created;
  result.writeOnly = opened.writeOnly;
  result.isCharacterDevice = opened.isCharacterDevice;
  result.isFifo = opened.isFifo;
  result.isRegularFile = opened.isRegularFile;
  result.identity = opened.identity;
  return result;
}

OpenResult PosixSystem::openForReading(const std::string& hostPath) {
  return owned(platform::openForReading(hostPath));
}

OpenResult PosixSystem::openOrCreateForReading(const std::string& hostPath) {
  return owned(platform::openOrCreateForReading(hostPath));
}

OpenResult PosixSystem::openOrCreateForWriting(const std::string& hostPath) {
  OpenedDescriptor opened = platform::openOrCreateForWriting(hostPath);
  // A background job writes nothing to the terminal it runs in: a chart
  // written there would clear the screen of whoever works in it, or stop
  // the job under "stty tostop". The terminal is as unavailable to it as to
  // a run that has none.
  if (opened.fd >= 0 && opened.isCharacterDevice &&
      platform::isTerminalOfBackgroundJob(opened.fd)) {
    (void)platform::closeFile(opened.fd);
    // A fresh answer carries the fault alone, so nothing learned from the closed descriptor, such
    // as its identity or kind, reaches the caller.
    OpenedDescriptor refused;
    refused.fault = IoFault::NoDevice;
    return owned(refused);
  }
  return owned(opened);
}

TransferResult PosixSystem::readAt(const FileHandle& file, std::span<char> buffer,
                                   std::uint64_t offset) {
  return platform::readAt(file.descriptor(), buffer, offset);
}

TransferResult PosixSystem::readNext(const FileHandle& file, std::span<char> buffer) {
  return platform::readSome(file.descriptor(), buffer);
}

TransferResult PosixSystem::writeAll(const FileHandle& file, std::span<const char> bytes) {
  return platform::writeAll(file.descriptor(), bytes);
}

IoFault PosixSystem::cutToEmpty(const FileHandle& file) {
  return platform::cutToEmpty(file.descriptor());
}

IoFault PosixSystem::lockForWriting(const FileHandle& file) {
  return platform::lockForWriting(file.descriptor());
}

IoFault PosixSystem::closeDescriptor(int descriptor) noexcept {
  return platform::closeFile(descriptor);
}

std::optional<FileIdentity> PosixSystem::identityOfPath(const std::string& hostPath) {
  FileIdentity identity;
  // A missing file must not come back as the default identity: two such answers, both device 0 and
  // inode 0, would compare equal and pass for the same file.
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
  // An empty string stands for failure. Path resolution puts the folder and a slash before a
  // relative path, so an empty folder would turn "data/x" into "/data/x"; with no value the path
  // stays relative.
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

JobStanding PosixSystem::jobStandingOn(int descriptor) {
  return platform::jobStandingOn(descriptor);
}

bool PosixSystem::standardInputIsInForeground() {
  return platform::standardInputIsInForeground();
}

FileHandle PosixSystem::openControllingTerminal() {
  const int descriptor = platform::openControllingTerminal();
  if (descriptor < 0) {
    return {};
  }
  return {*this, descriptor};
}

void PosixSystem::writeStandardOutput(std::string_view bytes) {
  platform::writeStandardOutput(bytes);
}

void PosixSystem::writeStandardError(std::string_view bytes) {
  platform::writeIgnoringErrors(StandardErrorDescriptor, bytes);
}

void PosixSystem::writeIgnoringErrors(int descriptor, std::string_view bytes) {
  platform::writeIgnoringErrors(descriptor, bytes);
}

void PosixSystem::turnEchoOff(int descriptor) {
  platform::turnEchoOff(descriptor);
}

void PosixSystem::restoreTerminal() {
  platform::restoreTerminal();
}

// The const reference lets a caller look for events without clearing them; taking them goes
// through takeTerminalEvents.
const std::atomic<unsigned>& PosixSystem::terminalEvents() noexcept {
  return terminalEventsOfProcess();
}

unsigned PosixSystem::takeTerminalEvents() {
  return platform::takeTerminalEvents();
}

void PosixSystem::discardKeysAndWaitForKey(const std::function<void()>& onTerminalEvent) {
  // The wait gets the same atomic that breakRequests returns, so a break recorded by a signal
  // handler during the wait is visible to it.
  platform::discardKeysAndWaitForKey(breakRequestsOfProcess(), onTerminalEvent);
}

void PosixSystem::pause(std::chrono::milliseconds duration) {
  // Sleeps at least the full duration, so a break request recorded meanwhile does not shorten it;
  // zero or less does not wait.
  std::this_thread::sleep_for(duration);
}

LocalDate PosixSystem::today() {
  return platform::today();
}

std::atomic<int>& PosixSystem::breakRequests() noexcept {
  return breakRequestsOfProcess();
}

}  // namespace ages::platform
