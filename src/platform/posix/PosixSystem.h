#pragma once

// The real system: POSIX files, folders, the standard streams, the
// terminal, the local clock and the process's break request. It holds no
// state of its own; what signal handlers must reach is the process's one
// ProcessTerminal (Terminal.h), so every PosixSystem of a process shares
// it. The calls that act on that process-wide state:
// - breakRequests: the one break request of the process, set by the
//   handlers of SIGINT, SIGTERM and SIGHUP;
// - turnEchoOff, restoreTerminal, takeTerminalEvents, startKeyInput and
//   endKeyInput: the terminal's saved settings and the run's own, which
//   the handlers of SIGTSTP and of the signals that end the process put
//   back, and the terminal events the handlers of SIGCONT and SIGWINCH
//   record (terminalEvents);
// - writeToStream, writeWhileInFront, writeStandardError and writeAll to
//   a stream: the descriptor of the write under way, which a break signal
//   stops from blocking, and the moment of the first break signal; and the
//   screen's write under way, which a continue ends;
// - workingDirectory answers the process's working folder.
// Every other call acts only on the files and handles it is given.

#include "platform/System.h"
#include "platform/posix/Files.h"

namespace ages::platform {

class PosixSystem final : public System {
 public:
  [[nodiscard]] OpenResult openForReading(const std::string& hostPath) override;
  [[nodiscard]] OpenResult openOrCreateForReading(const std::string& hostPath) override;
  [[nodiscard]] OpenResult openOrCreateForWriting(const std::string& hostPath) override;
  [[nodiscard]] TransferResult readAt(const FileHandle& file, std::span<char> buffer,
                                      std::uint64_t offset) override;
  [[nodiscard]] TransferResult readNext(const FileHandle& file, std::span<char> buffer) override;
  [[nodiscard]] TransferResult writeAll(const FileHandle& file, std::span<const char> bytes,
                                        std::chrono::milliseconds waitAfterBreak) override;
  [[nodiscard]] IoFault cutToEmpty(const FileHandle& file) override;
  [[nodiscard]] RoomAnswer roomAfterCut(const FileHandle& file, std::uint64_t length) override;
  void reserveRoom(const FileHandle& file, std::uint64_t length) override;
  [[nodiscard]] LockResult lockForWriting(const FileHandle& file) override;
  [[nodiscard]] IoFault close(FileHandle& file) noexcept override;
  [[nodiscard]] std::optional<FileIdentity> identityOfPath(const std::string& hostPath) override;

  [[nodiscard]] FileNameConventions fileNameConventions() override;
  [[nodiscard]] PathPresence presenceAsSpelled(const std::string& path) override;
  [[nodiscard]] DirectoryListing listDirectory(const std::string& directory) override;
  [[nodiscard]] std::optional<std::string> linkTarget(const std::string& path) override;
  [[nodiscard]] std::optional<std::string> workingDirectory() override;

  [[nodiscard]] bool standardInputIsTerminal() override;
  [[nodiscard]] bool standardOutputIsTerminal() override;
  // The codeset of the locale the environment names for character types.
  [[nodiscard]] bool terminalTakesUtf8() override;
  [[nodiscard]] JobStanding jobStandingOn(const FileHandle& stream) override;
  [[nodiscard]] JobStanding standardInputStanding() override;
  [[nodiscard]] FileHandle standardOutputStream() override;
  [[nodiscard]] FileHandle openControllingTerminal() override;
  void writeStandardError(std::string_view bytes,
                          std::chrono::milliseconds waitAfterBreak) override;
  [[nodiscard]] StreamWrite writeToStream(const FileHandle& stream, std::string_view bytes,
                                          std::chrono::milliseconds waitAfterBreak) override;
  [[nodiscard]] StreamWrite writeWhileInFront(const FileHandle& terminal, std::string_view bytes,
                                              std::chrono::milliseconds waitAfterBreak) override;
  [[nodiscard]] std::optional<TerminalSize> terminalSize(const FileHandle& terminal) override;
  void turnEchoOff(const FileHandle& terminal) override;
  void restoreTerminal() override;
  [[nodiscard]] const std::atomic<unsigned>& terminalEvents() noexcept override;
  [[nodiscard]] unsigned takeTerminalEvents() override;
  [[nodiscard]] bool startKeyInput(BreakKey breakKey) override;
  [[nodiscard]] TypedBytes readTypedBytes(std::span<char> buffer,
                                          std::chrono::milliseconds wait) override;
  void endKeyInput() override;
  void pause(std::chrono::milliseconds duration) override;

  [[nodiscard]] LocalDate today() override;
  [[nodiscard]] std::atomic<int>& breakRequests() noexcept override;

 private:
  // The answer of an open with its descriptor, if any, in a handle.
  OpenResult answerOpen(OpenedDescriptor opened);
};

}  // namespace ages::platform
