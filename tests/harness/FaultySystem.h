#pragma once

// A system that stands in front of another one (the real system, or one
// that keeps files in memory) and, by rules given as data, makes chosen
// calls fail, move fewer bytes, find the disk full, wait, or bring a break
// request. It logs every call it passes on (its kind, its path, what it
// answered), so that a test can first log a fault-free run and then fault
// each of its calls in turn, and it knows which of the files it opened are
// still open.
//
// A rule picks the Nth call of one kind, counting only the calls on one path
// when it names one: the host path of an open, and for the later calls on
// that file (reads, writes, the cut, the lock, the close) the path it was
// opened by.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/System.h"

namespace ages::test {

// The calls a rule can pick.
enum class CallKind : std::uint8_t {
  Open,                 // any of the three opens of a file by path
  OpenedIdentity,       // the identity of the file an open has just opened
  ReadAt,               // a positioned read
  ReadNext,             // a read at the current position
  Write,                // a write of bytes to a file
  Cut,                  // a cut to length 0
  Room,                 // whether a file cut to length 0 can take a length
  Reserve,              // room set aside in a file
  Lock,                 // a write lock over a whole open file
  Close,                // the close of a file this system opened
  Identity,             // the identity of a file by path
  Presence,             // whether a name exists as spelled
  Listing,              // the listing of a folder
  WorkingFolder,        // the working folder
  StandardOutput,       // a write to standard output
  TerminalWrite,        // a write to another descriptor (the terminal)
  ControllingTerminal,  // the open of the controlling terminal
};
const char* callKindName(CallKind kind);

enum class FaultAction : std::uint8_t {
  // The call answers the rule's fault and does nothing. A failed close
  // still closes (the descriptor is released whatever the close answers);
  // a failed open after the open itself (OpenedIdentity) closes what it
  // opened. A failed write to standard output or the terminal drops its
  // bytes; a failed identity or working folder answers nothing, a failed
  // presence Unknown.
  Fail,
  // A transfer arrives in two parts, the first of `shortenTo` bytes (half
  // the bytes when 0; always at least one byte less than asked). A read at
  // the current position answers the first part only, and the caller's
  // next read continues; the other transfers promise the whole count, so
  // the rest follows at once in a second call to the system behind.
  Shorten,
  // The disk fills up: this write stores half its bytes and answers
  // NoSpace, and every later write to a file stores nothing.
  FillUp,
  // The call waits `stall` first, then goes on.
  Stall,
  // The break request is set to `breakSignal` just before the call, which
  // then goes on.
  Break,
  // `change` runs just before the call, which then goes on: another program
  // changes the files at that moment.
  Change,
};

struct FaultRule {
  CallKind kind = CallKind::Open;
  long at = 1;       // the Nth call of the kind (on the path), from 1
  std::string path;  // empty: every path; else the host path, or its last names after a '/'
  FaultAction action = FaultAction::Fail;
  platform::IoFault fault = platform::IoFault::DeviceFailure;  // for Fail
  std::size_t shortenTo = 0;                                   // for Shorten
  std::chrono::milliseconds stall{0};                          // for Stall
  int breakSignal = SIGINT;                                    // for Break
  std::function<void()> change{};                              // for Change
  // For Fail on a lock: the whole answer. Unset, the fault gives it: Conflict
  // is a lock held elsewhere, any other fault a failed call.
  std::optional<platform::LockResult> lockAnswer{};
};

// One call as the system answered it.
struct LoggedCall {
  long index = 0;  // from 1, over all the calls
  CallKind kind = CallKind::Open;
  std::string path;  // empty for calls without one
  platform::IoFault fault = platform::IoFault::None;
  std::size_t count = 0;  // bytes moved (or asked to be written, for the streams)
  bool faulted = false;   // a rule acted on it
};

struct FaultySettings {
  // No terminal at all: standard input and output are no terminals, there
  // is no controlling terminal, and the terminal's settings are never
  // touched, whatever the test process itself has.
  bool detached = true;
  // Standard output and standard error are kept here (standardOutput(),
  // standardError()) instead of being passed on to the system behind.
  bool captureStandardOutput = true;
  // Today's date; the system behind's when unset.
  std::optional<platform::LocalDate> today;
};

class FaultySystem final : public platform::System {
 public:
  explicit FaultySystem(platform::System& inner, std::vector<FaultRule> rules = {},
                        const FaultySettings& settings = {});
  // Closes whatever is still open.
  ~FaultySystem() override;

  const std::vector<LoggedCall>& log() const noexcept { return log_; }
  // How many calls of the kind (on the path, as a rule names it) were made.
  long callCount(CallKind kind, std::string_view path = {}) const;
  // The paths of the files opened here and not closed yet (the controlling
  // terminal included).
  std::vector<std::string> openFiles() const;
  // Every byte written to standard output, when it is captured.
  const std::string& standardOutput() const noexcept { return standardOutput_; }
  // Every byte written to standard error, when standard output is captured.
  const std::string& standardError() const noexcept { return standardError_; }
  // Whether each rule has acted (in the order given).
  std::vector<bool> rulesFired() const;

  [[nodiscard]] platform::OpenResult openForReading(const std::string& hostPath) override;
  [[nodiscard]] platform::OpenResult openOrCreateForReading(const std::string& hostPath) override;
  [[nodiscard]] platform::OpenResult openOrCreateForWriting(const std::string& hostPath) override;
  [[nodiscard]] platform::TransferResult readAt(const platform::FileHandle& file,
                                                std::span<char> buffer,
                                                std::uint64_t offset) override;
  [[nodiscard]] platform::TransferResult readNext(const platform::FileHandle& file,
                                                  std::span<char> buffer) override;
  using platform::System::writeAll;
  [[nodiscard]] platform::TransferResult writeAll(
      const platform::FileHandle& file, std::span<const char> bytes,
      std::chrono::milliseconds waitAfterBreak) override;
  [[nodiscard]] platform::IoFault cutToEmpty(const platform::FileHandle& file) override;
  // A Fail rule answers its fault (NoSpace, TooLarge) as the room's answer.
  [[nodiscard]] platform::RoomAnswer roomAfterCut(const platform::FileHandle& file,
                                                  std::uint64_t length) override;
  void reserveRoom(const platform::FileHandle& file, std::uint64_t length) override;
  [[nodiscard]] platform::LockResult lockForWriting(const platform::FileHandle& file) override;
  [[nodiscard]] platform::IoFault close(platform::FileHandle& file) noexcept override;
  [[nodiscard]] std::optional<platform::FileIdentity> identityOfPath(
      const std::string& hostPath) override;

  // The conventions, and a link's target (asked only to word a failure),
  // are the system behind's answers, never faulted nor logged.
  [[nodiscard]] platform::FileNameConventions fileNameConventions() override {
    return inner_.fileNameConventions();
  }
  [[nodiscard]] platform::PathPresence presenceAsSpelled(const std::string& path) override;
  [[nodiscard]] platform::DirectoryListing listDirectory(const std::string& directory) override;
  [[nodiscard]] std::optional<std::string> linkTarget(const std::string& path) override {
    return inner_.linkTarget(path);
  }
  [[nodiscard]] std::optional<std::string> workingDirectory() override;

  [[nodiscard]] bool standardInputIsTerminal() override;
  [[nodiscard]] bool standardOutputIsTerminal() override;
  [[nodiscard]] platform::JobStanding jobStandingOn(const platform::FileHandle& stream) override;
  [[nodiscard]] platform::JobStanding standardInputStanding() override;
  [[nodiscard]] platform::FileHandle standardOutputStream() override;
  [[nodiscard]] platform::FileHandle openControllingTerminal() override;
  void writeStandardError(std::string_view bytes,
                          std::chrono::milliseconds waitAfterBreak) override;
  [[nodiscard]] platform::StreamWrite writeToStream(
      const platform::FileHandle& stream, std::string_view bytes,
      std::chrono::milliseconds waitAfterBreak) override;
  void turnEchoOff(const platform::FileHandle& terminal) override;
  void restoreTerminal() override;
  // Detached, the terminal events are this system's own, and none come.
  [[nodiscard]] const std::atomic<unsigned>& terminalEvents() noexcept override;
  [[nodiscard]] unsigned takeTerminalEvents() override;
  // Detached, no key can be read.
  [[nodiscard]] bool startKeyInput(BreakKey breakKey) override;
  [[nodiscard]] platform::TypedBytes readTypedBytes(std::span<char> buffer,
                                                    std::chrono::milliseconds wait) override;
  void endKeyInput() override;
  void pause(std::chrono::milliseconds duration) override;

  [[nodiscard]] platform::LocalDate today() override;
  // A break request of this system's own: signals sent to the process do
  // not reach it, the Break rules do.
  [[nodiscard]] std::atomic<int>& breakRequests() noexcept override { return breakRequests_; }

 private:
  // A file opened through the system behind, under this system's handle.
  struct OpenFile {
    std::string path;
    platform::FileHandle inner;
  };
  // What the rules ask of one call.
  struct Decision {
    const FaultRule* data = nullptr;  // the Fail, Shorten or FillUp rule that acts
    bool faulted = false;
  };

  Decision decide(CallKind kind, const std::string& path);
  void record(CallKind kind, const std::string& path, platform::IoFault fault, std::size_t count,
              bool faulted);
  template <typename Open>
  platform::OpenResult openThrough(const std::string& hostPath, Open open);
  platform::FileHandle adopt(std::string path, platform::FileHandle inner);
  // What a Fail rule makes a lock answer.
  static platform::LockResult lockAnswerOf(const FaultRule& rule);
  const OpenFile* find(const platform::FileHandle& file) const;
  // Whether the handle is on standard output or the controlling terminal.
  static bool isStandardStream(const OpenFile& open);

  platform::System& inner_;
  std::vector<FaultRule> rules_;
  std::vector<long> seen_;  // per rule, the calls it has counted
  FaultySettings settings_;
  std::vector<LoggedCall> log_;
  std::map<int, OpenFile> open_;
  std::string standardOutput_;
  std::string standardError_;
  bool diskFull_ = false;
  std::atomic<int> breakRequests_{0};
  std::atomic<unsigned> terminalEvents_{0};
};

}  // namespace ages::test
