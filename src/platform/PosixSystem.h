#pragma once

// The real system: POSIX files, folders, the standard streams, the
// terminal, the local clock and the process's break request. It holds no
// state of its own; what signal handlers must reach (the break request,
// the terminal's saved settings, the descriptor of a blocked write) is
// process-wide, so every PosixSystem of a process shares it.

#include "platform/Files.h"
#include "platform/System.h"

namespace ages::platform {

class PosixSystem final : public System {
 public:
  [[nodiscard]] OpenResult openForReading(const std::string& hostPath) override;
  [[nodiscard]] OpenResult openOrCreateForReading(const std::string& hostPath) override;
  [[nodiscard]] OpenResult openOrCreateForWriting(const std::string& hostPath) override;
  [[nodiscard]] TransferResult readAt(const FileHandle& file, std::span<char> buffer,
                                      std::uint64_t offset) override;
  [[nodiscard]] TransferResult readNext(const FileHandle& file, std::span<char> buffer) override;
  [[nodiscard]] TransferResult writeAll(const FileHandle& file,
                                        std::span<const char> bytes) override;
  [[nodiscard]] IoFault cutToEmpty(const FileHandle& file) override;
  [[nodiscard]] IoFault lockForWriting(const FileHandle& file) override;
  [[nodiscard]] IoFault closeDescriptor(int descriptor) noexcept override;
  [[nodiscard]] std::optional<FileIdentity> identityOfPath(const std::string& hostPath) override;

  [[nodiscard]] PathPresence presenceAsSpelled(const std::string& path) override;
  [[nodiscard]] DirectoryListing listDirectory(const std::string& directory) override;
  [[nodiscard]] std::optional<std::string> workingDirectory() override;

  [[nodiscard]] bool standardInputIsTerminal() override;
  [[nodiscard]] bool standardOutputIsTerminal() override;
  [[nodiscard]] JobStanding jobStandingOn(int descriptor) override;
  [[nodiscard]] bool standardInputIsInForeground() override;
  [[nodiscard]] FileHandle openControllingTerminal() override;
  void writeStandardOutput(std::string_view bytes) override;
  void writeStandardError(std::string_view bytes) override;
  void writeIgnoringErrors(int descriptor, std::string_view bytes) override;
  void turnEchoOff(int descriptor) override;
  void restoreTerminal() override;
  [[nodiscard]] const std::atomic<unsigned>& terminalEvents() noexcept override;
  [[nodiscard]] unsigned takeTerminalEvents() override;
  void discardKeysAndWaitForKey(const std::function<void()>& onTerminalEvent) override;
  void pause(std::chrono::milliseconds duration) override;

  [[nodiscard]] LocalDate today() override;
  [[nodiscard]] std::atomic<int>& breakRequests() noexcept override;

 private:
  OpenResult owned(OpenedDescriptor opened);
};

}  // namespace ages::platform
