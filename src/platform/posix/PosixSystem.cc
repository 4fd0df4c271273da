/*
 * Answers the portable System interface with POSIX calls, mostly by forwarding to free functions
 * of the platform namespace or to the one ProcessTerminal of the process. Descriptors leave as
 * handles through handOut and come back through descriptorOf. The kind given to a handle at
 * opening later decides how writeAll writes to it. Terminal settings, events and break requests
 * live in ProcessTerminal, so they are shared by every PosixSystem object.
 */
#include "platform/posix/PosixSystem.h"

#include <limits.h>
#include <sys/types.h>
#include <unistd.h>

#include <thread>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/posix/CharacterSet.h"
#include "platform/posix/Files.h"
#include "platform/posix/Terminal.h"

namespace ages::platform {

namespace {

constexpr int StandardInputDescriptor = 0;
constexpr int StandardOutputDescriptor = 1;
constexpr int StandardErrorDescriptor = 2;

}  // namespace

// A failed open leaves the handle as default-constructed, while the fault, the error code and the
// facts about the path are still copied, so a caller can tell why there is no file.
OpenResult PosixSystem::answerOpen(OpenedDescriptor opened) {
  OpenResult result;
  if (opened.fd >= 0) {
    // Character devices and FIFOs can keep a writer waiting, so they become streams: /dev/null is
    // handed out as Stream, a regular file as File.
    const bool stream = opened.isCharacterDevice || opened.isFifo;
    result.file = handOut(opened.fd, stream ? Endpoint::Stream : Endpoint::File);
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
  // The qualifier is needed: inside the class the bare name means this member, which would call
  // itself without end.
  return answerOpen(platform::openForReading(hostPath));
}

OpenResult PosixSystem::openOrCreateForReading(const std::string& hostPath) {
  return answerOpen(platform::openOrCreateForReading(hostPath));
}

OpenResult PosixSystem::openOrCreateForWriting(const std::string& hostPath) {
  return answerOpen(platform::openOrCreateForWriting(hostPath));
}

TransferResult PosixSystem::readAt(const FileHandle& file, std::span<char> buffer,
                                   std::uint64_t offset) {
  return platform::readAt(descriptorOf(file), buffer, offset);
}

TransferResult PosixSystem::readNext(const FileHandle& file, std::span<char> buffer) {
  return platform::readSome(descriptorOf(file), buffer);
}

TransferResult PosixSystem::writeAll(const FileHandle& file, std::span<const char> bytes,
                                     std::chrono::milliseconds waitAfterBreak) {
  // A file on disk takes its bytes in a moment; a stream's reader may stop
  // taking them, and then only a break ends the wait.
  if (file.isStream()) {
    // The wait counts from the first break signal, not from the start of this write. With 500 ms
    // allowed and a break 2 s ago, a full descriptor ends the write at once.
    return ProcessTerminal::ofProcess().writeToStream(
        descriptorOf(file), std::string_view(bytes.data(), bytes.size()), waitAfterBreak);
  }
  return platform::writeAll(descriptorOf(file), bytes);
}

IoFault PosixSystem::cutToEmpty(const FileHandle& file) {
  return platform::cutToEmpty(descriptorOf(file));
}

RoomAnswer PosixSystem::roomAfterCut(const FileHandle& file, std::uint64_t length) {
  return platform::roomAfterCut(descriptorOf(file), length);
}

void PosixSystem::reserveRoom(const FileHandle& file, std::uint64_t length) {
  platform::reserveRoom(descriptorOf(file), length);
}

LockResult PosixSystem::lockForWriting(const FileHandle& file) {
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

// The limits count bytes, not characters, so a name in UTF-8 reaches them with fewer letters.
FileNameConventions PosixSystem::fileNameConventions() {
  // Names are bytes, told apart by case; drives and device names are
  // unknown to it, and the devices live under /dev.
  return {.separator = '/',
          .driveLetters = false,
          .deviceNames = false,
          .caseBlindNames = false,
          .longestName = NAME_MAX,
          .longestPath = PATH_MAX - 1,  // PATH_MAX counts the closing NUL
          .nullDevicePath = "/dev/null",
          .terminalPath = "/dev/tty"};
}

PathPresence PosixSystem::presenceAsSpelled(const std::string& path) {
  return platform::presenceAsSpelled(path);
}

DirectoryListing PosixSystem::listDirectory(const std::string& directory) {
  return platform::listDirectory(directory);
}

std::optional<std::string> PosixSystem::linkTarget(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  // readlink adds no closing NUL and cuts a long target without an error. A completely filled
  // buffer may therefore hold only part of the target and is refused; with a PATH_MAX of 4096,
  // 4095 bytes is the longest accepted.
  if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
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

bool PosixSystem::terminalTakesUtf8() {
  return platform::localeCharacterSetIsUtf8();
}

JobStanding PosixSystem::jobStandingOn(const FileHandle& stream) {
  return platform::jobStandingOn(descriptorOf(stream));
}

JobStanding PosixSystem::standardInputStanding() {
  return platform::jobStandingOn(StandardInputDescriptor);
}

FileHandle PosixSystem::standardOutputStream() {
  // Always a stream, even when output is redirected to a disk file, so writeAll on it stays
  // bounded after a break.
  return handOut(StandardOutputDescriptor, Endpoint::Stream);
}

FileHandle PosixSystem::openControllingTerminal() {
  const int descriptor = platform::openControllingTerminal();
  if (descriptor < 0) {
    return {};
  }
  return handOut(descriptor, Endpoint::Stream);
}

void PosixSystem::writeStandardError(std::string_view bytes,
                                     std::chrono::milliseconds waitAfterBreak) {
  (void)ProcessTerminal::ofProcess().writeToStream(StandardErrorDescriptor, bytes, waitAfterBreak);
}

StreamWrite PosixSystem::writeToStream(const FileHandle& stream, std::string_view bytes,
                                       std::chrono::milliseconds waitAfterBreak) {
  const TransferResult written =
      ProcessTerminal::ofProcess().writeToStream(descriptorOf(stream), bytes, waitAfterBreak);
  // Only the count survives here; the fault and the end by a break are dropped. If 30 of 80 bytes
  // went out, finished is false; an empty text counts as finished.
  return {.count = written.count, .finished = written.count == bytes.size()};
}

StreamWrite PosixSystem::writeWhileInFront(const FileHandle& terminal, std::string_view bytes,
                                           std::chrono::milliseconds waitAfterBreak) {
  // A background job writes nothing and gets heldBack. A continue that arrives during the write
  // also sets heldBack, and finished is then false whatever the count.
  return ProcessTerminal::ofProcess().writeWhileInFront(descriptorOf(terminal), bytes,
                                                        waitAfterBreak);
}

std::optional<TerminalSize> PosixSystem::terminalSize(const FileHandle& terminal) {
  return platform::terminalSize(descriptorOf(terminal));
}

void PosixSystem::turnEchoOff(const FileHandle& terminal) {
  // Has no effect while key input is running, so it has to come before startKeyInput.
  ProcessTerminal::ofProcess().turnEchoOff(descriptorOf(terminal));
}

void PosixSystem::restoreTerminal() {
  ProcessTerminal::ofProcess().restore();
}

const std::atomic<unsigned>& PosixSystem::terminalEvents() noexcept {
  return ProcessTerminal::ofProcess().events();
}

unsigned PosixSystem::takeTerminalEvents() {
  // Besides clearing the events, this sets the run's own terminal settings again after a stop,
  // unless the job is in the background. Reading terminalEvents alone does neither.
  return ProcessTerminal::ofProcess().takeEvents();
}

bool PosixSystem::startKeyInput(BreakKey breakKey) {
  // With IsAKey the terminal stops turning Ctrl+C into SIGINT and delivers it as a byte. A false
  // answer in the background still leaves the prompt registered, so endKeyInput is needed before
  // another start can succeed.
  return ProcessTerminal::ofProcess().startKeyInput(breakKey == BreakKey::IsAKey);
}

TypedBytes PosixSystem::readTypedBytes(std::span<char> buffer, std::chrono::milliseconds wait) {
  // The buffer must not be empty, since a read of zero bytes is reported as InputGone. A caught
  // signal ends the wait early as Interrupted.
  return platform::readTypedBytes(buffer, wait);
}

void PosixSystem::endKeyInput() {
  ProcessTerminal::ofProcess().endKeyInput();
}

void PosixSystem::pause(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

LocalDate PosixSystem::today() {
  return platform::today();
}

std::atomic<int>& PosixSystem::breakRequests() noexcept {
  // Holds the number of the latest break signal, as each one overwrites the last.
  return ProcessTerminal::ofProcess().breakRequests();
}

}  // namespace ages::platform
