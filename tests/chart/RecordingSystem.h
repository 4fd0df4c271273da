/*
 * Wraps the host system so a test can script one write by its number and afterwards read back what
 * was attempted. Cuts and writes are first entered in one shared list and then passed on to the
 * host, except a refused write, which stops here. The number of the next write is worked out from
 * that same list, so recording and fault selection depend on each other. The remaining calls go
 * straight to the host and leave no trace in the list. A test sets the chosen numbers, and the
 * break flag they need, before the writes begin.
 */
#pragma once

// The host system, with every cut and write of a file kept in order. A write
// can be answered with a fault instead, and a break can be asked for while a
// chosen write goes on, as a break key pressed at that moment would.

#include <atomic>
#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "harness/Raised.h"
#include "platform/System.h"

namespace ages::test {

// A write matches at most one scripted case, tested in the order refused, ended by a break, break
// during the write. If one number is set for both a refusal and a break, the write is refused and
// no break is raised.
class RecordingSystem final : public platform::System {
 public:
  // One call that changes a file: a cut, or a write of these bytes.
  struct Call {
    // When true, `bytes` stays empty and the entry does not count as a write.
    bool cut = false;
    std::string bytes;
  };

  // In call order across all files; the file handle is not kept, so writes to two files cannot be
  // told apart here. Clearing the list starts the write numbers again from 1.
  std::vector<Call> calls;
  // The write (counted from 1) that is refused and stores nothing.
  std::optional<std::size_t> refusedWrite;
  // The write (counted from 1) during which `breaks` is set to SIGINT.
  std::optional<std::size_t> breakDuringWrite;
  // The write (counted from 1) that a break ends while a device's reader
  // takes nothing: half of it is stored, and `breaks` is set to SIGTERM.
  std::optional<std::size_t> breakEndsWrite;
  // Not owned, so it must outlive the writes. While it is null, both break cases are skipped and
  // the chosen write goes through whole.
  std::atomic<int>* breaks = nullptr;

  // Refused writes count too, as they are entered with no bytes. After a cut, a write and a
  // refused write the result is 2.
  std::size_t writes() const {
    std::size_t count = 0;
    for (const Call& call : calls) {
      count += call.cut ? 0 : 1;
    }
    return count;
  }
  // Joins the bytes of all entries, and a cut does not drop what came before it: "ab", a cut, then
  // "cd" gives "abcd", which is not what the file then holds.
  std::string written() const {
    std::string bytes;
    for (const Call& call : calls) {
      bytes += call.bytes;
    }
    return bytes;
  }

  [[nodiscard]] platform::TransferResult writeAll(
      const platform::FileHandle& file, std::span<const char> bytes,
      std::chrono::milliseconds waitAfterBreak) override {
    // Taken before this call is entered, hence the 1 added. An unset optional equals no number, so
    // an unscripted case never matches.
    const std::size_t number = writes() + 1;
    if (number == refusedWrite) {
      // The empty entry keeps the numbering moving; without it the next write would get the same
      // number and be refused as well.
      calls.push_back({false, {}});
      return {0, platform::IoFault::Refused};
    }
    if (number == breakEndsWrite && breaks != nullptr) {
      breaks->store(SIGTERM);
      // Rounded down: of 5 bytes 2 are stored, of a single byte none.
      const std::span<const char> stored = bytes.first(bytes.size() / 2);
      calls.push_back({false, std::string(stored.data(), stored.size())});
      // Count and fault are the host's own for the shortened write; only the break mark is added
      // on top.
      platform::TransferResult result = host().writeAll(file, stored, waitAfterBreak);
      result.endedByBreak = true;
      return result;
    }
    // Entered before the host is asked, so the list shows what was handed over even if the host
    // then reports a fault.
    calls.push_back({false, std::string(bytes.data(), bytes.size())});
    if (number == breakDuringWrite && breaks != nullptr) {
      // Raised before the host's write starts, so the flag is already up while the bytes go out.
      // Unlike the case above, the whole write is still passed on.
      breaks->store(SIGINT);
    }
    return host().writeAll(file, bytes, waitAfterBreak);
  }
  [[nodiscard]] platform::IoFault cutToEmpty(const platform::FileHandle& file) override {
    // Stays in the list even when the host's cut fails.
    calls.push_back({true, {}});
    return host().cutToEmpty(file);
  }

  // Everything else is the host's.
  [[nodiscard]] platform::RoomAnswer roomAfterCut(const platform::FileHandle& file,
                                                  std::uint64_t length) override {
    return host().roomAfterCut(file, length);
  }
  void reserveRoom(const platform::FileHandle& file, std::uint64_t length) override {
    host().reserveRoom(file, length);
  }
  [[nodiscard]] platform::OpenResult openForReading(const std::string& hostPath) override {
    return host().openForReading(hostPath);
  }
  [[nodiscard]] platform::OpenResult openOrCreateForReading(const std::string& hostPath) override {
    return host().openOrCreateForReading(hostPath);
  }
  [[nodiscard]] platform::OpenResult openOrCreateForWriting(const std::string& hostPath) override {
    return host().openOrCreateForWriting(hostPath);
  }
  [[nodiscard]] platform::TransferResult readAt(const platform::FileHandle& file,
                                                std::span<char> buffer,
                                                std::uint64_t offset) override {
    return host().readAt(file, buffer, offset);
  }
  [[nodiscard]] platform::TransferResult readNext(const platform::FileHandle& file,
                                                  std::span<char> buffer) override {
    return host().readNext(file, buffer);
  }
  [[nodiscard]] platform::LockResult lockForWriting(const platform::FileHandle& file) override {
    return host().lockForWriting(file);
  }
  // The host's handles close through the host itself.
  [[nodiscard]] platform::IoFault close(platform::FileHandle& file) noexcept override {
    return host().close(file);
  }
  [[nodiscard]] std::optional<platform::FileIdentity> identityOfPath(
      const std::string& hostPath) override {
    return host().identityOfPath(hostPath);
  }
  [[nodiscard]] platform::FileNameConventions fileNameConventions() override {
    return host().fileNameConventions();
  }
  [[nodiscard]] platform::PathPresence presenceAsSpelled(const std::string& path) override {
    return host().presenceAsSpelled(path);
  }
  [[nodiscard]] platform::DirectoryListing listDirectory(const std::string& directory) override {
    return host().listDirectory(directory);
  }
  [[nodiscard]] std::optional<std::string> linkTarget(const std::string& path) override {
    return host().linkTarget(path);
  }
  [[nodiscard]] std::optional<std::string> workingDirectory() override {
    return host().workingDirectory();
  }
  [[nodiscard]] bool standardInputIsTerminal() override { return host().standardInputIsTerminal(); }
  [[nodiscard]] bool standardOutputIsTerminal() override {
    return host().standardOutputIsTerminal();
  }
  [[nodiscard]] platform::JobStanding jobStandingOn(const platform::FileHandle& stream) override {
    return host().jobStandingOn(stream);
  }
  [[nodiscard]] platform::JobStanding standardInputStanding() override {
    return host().standardInputStanding();
  }
  [[nodiscard]] platform::FileHandle openControllingTerminal() override {
    return host().openControllingTerminal();
  }
  [[nodiscard]] platform::FileHandle standardOutputStream() override {
    return host().standardOutputStream();
  }
  void writeStandardError(std::string_view bytes,
                          std::chrono::milliseconds waitAfterBreak) override {
    host().writeStandardError(bytes, waitAfterBreak);
  }
  // Stream writes bypass the list: they take no number, cannot be refused or broken here, and do
  // not show up in `written()`.
  [[nodiscard]] platform::StreamWrite writeToStream(
      const platform::FileHandle& stream, std::string_view bytes,
      std::chrono::milliseconds waitAfterBreak) override {
    return host().writeToStream(stream, bytes, waitAfterBreak);
  }
  void turnEchoOff(const platform::FileHandle& terminal) override { host().turnEchoOff(terminal); }
  void restoreTerminal() override { host().restoreTerminal(); }
  [[nodiscard]] const std::atomic<unsigned>& terminalEvents() noexcept override {
    return host().terminalEvents();
  }
  [[nodiscard]] unsigned takeTerminalEvents() override { return host().takeTerminalEvents(); }
  [[nodiscard]] bool startKeyInput(BreakKey breakKey) override {
    return host().startKeyInput(breakKey);
  }
  [[nodiscard]] platform::TypedBytes readTypedBytes(std::span<char> buffer,
                                                    std::chrono::milliseconds wait) override {
    return host().readTypedBytes(buffer, wait);
  }
  void endKeyInput() override { host().endKeyInput(); }
  void pause(std::chrono::milliseconds duration) override { host().pause(duration); }
  [[nodiscard]] platform::LocalDate today() override { return host().today(); }
  // This is the host's flag. A scripted break is seen through it only if the test has pointed
  // `breaks` at this same flag.
  [[nodiscard]] std::atomic<int>& breakRequests() noexcept override {
    return host().breakRequests();
  }

 private:
  static platform::System& host() { return hostSystem(); }
};

}  // namespace ages::test
