#pragma once

// The real Windows system: files through Windows' Unicode calls, the
// standard streams, the console, the local clock and the process's break
// request. A FileHandle holds a Windows handle in its 32-bit form: Windows
// keeps every kernel handle within 32 bits (so a 32-bit and a 64-bit
// process can pass one to each other), and a handle that would not fit is
// closed at once and refused.
//
// The calls that act on process-wide state:
// - breakRequests: the one break request of the process, set by the
//   console's control handler (Ctrl+C, Ctrl+Break, closing the window,
//   logoff, shutdown);
// - turnEchoOff, restoreTerminal, startKeyInput and endKeyInput: the
//   console's modes and output code page from before the run, which every
//   end puts back;
// - takeTerminalEvents: the console's resizes, seen among the input's
//   records while keys are read and at each write to the console;
// - writeToStream, writeStandardError and writeAll to a stream: the write
//   under way, which the control handler's thread ends (CancelSynchronousIo)
//   once the wait after a break is over;
// - workingDirectory answers the process's working folder.
// Windows has no job control: the console is in front of the process
// whenever the process has one.

#include "platform/System.h"
#include "platform/windows/WindowsFiles.h"

namespace ages::platform {

class WindowsSystem final : public System {
 public:
  [[nodiscard]] OpenResult openForReading(const std::string& hostPath) override;
  [[nodiscard]] OpenResult openOrCreateForReading(const std::string& hostPath) override;
  [[nodiscard]] OpenResult openOrCreateForWriting(const std::string& hostPath) override;
  [[nodiscard]] TransferResult readAt(const FileHandle& file, std::span<char> buffer,
                                      std::uint64_t offset) override;
  [[nodiscard]] TransferResult readNext(const FileHandle& file, std::span<char> buffer) override;
  using System::writeAll;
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
  [[nodiscard]] JobStanding jobStandingOn(const FileHandle& stream) override;
  [[nodiscard]] JobStanding standardInputStanding() override;
  [[nodiscard]] FileHandle standardOutputStream() override;
  [[nodiscard]] FileHandle openControllingTerminal() override;
  void writeStandardError(std::string_view bytes,
                          std::chrono::milliseconds waitAfterBreak) override;
  [[nodiscard]] StreamWrite writeToStream(const FileHandle& stream, std::string_view bytes,
                                          std::chrono::milliseconds waitAfterBreak) override;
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
  // The answer of an open with its handle, if any, in a FileHandle.
  OpenResult answerOpen(OpenedHandle opened);
  // A FileHandle for a Windows handle; empty for none or one that does
  // not fit.
  FileHandle handleFor(NativeHandle handle, Endpoint endpoint);
  static NativeHandle nativeOf(const FileHandle& file) noexcept;
};

}  // namespace ages::platform
