/*
 * Passes platform calls on to an inner system while a list of rules stalls, breaks, alters or
 * fails chosen ones, and logs what came of them. A typical ruled call looks up the caller's handle
 * in open_, counts itself against the rules in decide(), lets the inner system do the work and
 * ends in record(). The inner handles stay in open_; callers hold handles with the same
 * descriptor, made by adopt(), and a handle with no entry there is refused or ignored. With
 * detached settings, questions about the terminal and its key input are answered here, without
 * asking the inner system.
 */
#include "harness/FaultySystem.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace ages::test {

namespace {

using platform::IoFault;
using platform::TransferResult;

// A rule's path names the host path itself, or its last names.
bool pathMatches(std::string_view actual, std::string_view wanted) {
  // An empty rule path matches every call of its kind, even one whose own path is empty because
  // its handle is unknown.
  if (wanted.empty() || actual == wanted) {
    return true;
  }
  // The byte before the match must be a slash: "b/GAME.DAT" matches "/tmp/b/GAME.DAT", while
  // "GAME.DAT" does not match "/tmp/OLDGAME.DAT". The size test comes first and keeps the index
  // from wrapping below zero.
  return actual.size() > wanted.size() && actual.ends_with(wanted) &&
         actual[actual.size() - wanted.size() - 1] == '/';
}

// The first part of a shortened transfer: at least one byte less than asked.
std::size_t firstPart(const FaultRule& rule, std::size_t asked) {
  // A shortenTo of 0 means half. For 10 bytes asked, 0 gives 5, 4 gives 4, and 20 is held down to
  // 9.
  const std::size_t wanted = rule.shortenTo == 0 ? asked / 2 : rule.shortenTo;
  // Nothing asked is answered apart, because asked - 1 would wrap round to the largest size. One
  // byte asked gives a first part of 0.
  return asked == 0 ? 0 : std::min(wanted, asked - 1);
}

// Recorded in place of a host path for the standard output stream; openFiles(), close() and
// writeToStream() tell that stream from files by comparing with this text.
const std::string StandardOutputPath = "<stdout>";
const std::string TerminalPath = "/dev/tty";

}  // namespace

const char* callKindName(CallKind kind) {
  switch (kind) {
    case CallKind::Open:
      return "open";
    case CallKind::OpenedIdentity:
      return "opened identity";
    case CallKind::ReadAt:
      return "positioned read";
    case CallKind::ReadNext:
      return "read";
    case CallKind::Write:
      return "write";
    case CallKind::Cut:
      return "cut";
    case CallKind::Room:
      return "room";
    case CallKind::Reserve:
      return "reserve";
    case CallKind::Lock:
      return "lock";
    case CallKind::Close:
      return "close";
    case CallKind::Identity:
      return "identity";
    case CallKind::Presence:
      return "presence";
    case CallKind::Listing:
      return "listing";
    case CallKind::WorkingFolder:
      return "working folder";
    case CallKind::StandardOutput:
      return "standard output write";
    case CallKind::TerminalWrite:
      return "terminal write";
    case CallKind::ControllingTerminal:
      return "controlling terminal";
  }
  // Reached only by a value that is none of the cases above.
  return "?";
}

// The counters take their number from rules_, not from the parameter, which has been moved from by
// then. This needs rules_ to be declared before seen_ in the class, as members are initialised in
// that order.
FaultySystem::FaultySystem(platform::System& inner, std::vector<FaultRule> rules,
                           const FaultySettings& settings)
    : inner_(inner), rules_(std::move(rules)), seen_(rules_.size(), 0), settings_(settings) {}

// The entries go in the body, while all other members still exist.
FaultySystem::~FaultySystem() {
  // The handles behind close their descriptors as the entries go.
  open_.clear();
}

// Counts from the log, so calls that a rule failed count as well. The path is matched as a rule's
// is: an empty one counts every logged call of the kind.
long FaultySystem::callCount(CallKind kind, std::string_view path) const {
  return static_cast<long>(std::count_if(log_.begin(), log_.end(), [&](const LoggedCall& call) {
    return call.kind == kind && pathMatches(call.path, path);
  }));
}

// A path is listed from its adopt() until close() removes the entry, so what remains after a run
// is what was never closed.
std::vector<std::string> FaultySystem::openFiles() const {
  std::vector<std::string> paths;
  for (const auto& [descriptor, file] : open_) {
    // Standard output is no file of the run's; the terminal is.
    if (file.path != StandardOutputPath) {
      paths.push_back(file.path);
    }
  }
  return paths;
}

// Answers in the order of the rules. With at = 3, a rule is false after two matching calls, true
// after the third, and stays true as its counter climbs on.
std::vector<bool> FaultySystem::rulesFired() const {
  std::vector<bool> fired;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    fired.push_back(seen_[i] >= rules_[i].at);
  }
  return fired;
}

// Decides what the rules do to one call. Stall, Break and Change are carried out here and leave
// data null, so the call then runs as usual; Fail, Shorten and FillUp are handed back in data for
// the caller to apply. Data points into rules_, so the rules must stay in place while a decision
// is used.
FaultySystem::Decision FaultySystem::decide(CallKind kind, const std::string& path) {
  Decision decision;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const FaultRule& rule = rules_[i];
    // The order of the tests matters: a counter rises only when kind and path both match.
    // Comparing for equality makes a rule act once, on its at-th match: with at = 2 the first and
    // third matching calls pass untouched.
    if (rule.kind != kind || !pathMatches(path, rule.path) || ++seen_[i] != rule.at) {
      continue;
    }
    decision.faulted = true;
    switch (rule.action) {
      case FaultAction::Stall:
        std::this_thread::sleep_for(rule.stall);
        break;
      case FaultAction::Break:
        breakRequests_.store(rule.breakSignal, std::memory_order_relaxed);
        break;
      case FaultAction::Change:
        // The change runs before the caller goes on to the inner system, which then meets the
        // changed state; close() is the exception, as its file is already closed by then.
        if (rule.change) {
          rule.change();
        }
        break;
      case FaultAction::Fail:
      case FaultAction::Shorten:
      case FaultAction::FillUp:
        // When several rules fall due on the same call, the first in the list gives the outcome.
        // The loop still goes on, so that later rules count this call too.
        if (decision.data == nullptr) {
          decision.data = &rule;
        }
        break;
    }
  }
  return decision;
}

void FaultySystem::record(CallKind kind, const std::string& path, IoFault fault, std::size_t count,
                          bool faulted) {
  // Entries are numbered from 1: the size is read before the new entry is added.
  log_.push_back(LoggedCall{static_cast<long>(log_.size()) + 1, kind, path, fault, count, faulted});
}

// Keeps the inner handle in open_ and gives the caller one with the same descriptor, by which
// find() and close() reach the entry. A handle that is not open gives a closed one and no entry.
platform::FileHandle FaultySystem::adopt(std::string path, platform::FileHandle inner) {
  if (!inner.isOpen()) {
    return {};
  }
  // Read before the inner handle is moved into the map below.
  const int descriptor = descriptorOf(inner);
  // A stream behind is a stream here too: its writes may wait on a reader.
  const platform::Endpoint endpoint =
      inner.isStream() ? platform::Endpoint::Stream : platform::Endpoint::File;
  // A system may give out a descriptor number again, so an entry already under that number is
  // replaced rather than kept.
  open_.insert_or_assign(descriptor, OpenFile{std::move(path), std::move(inner)});
  return handOut(descriptor, endpoint);
}

// Treats one open as two calls, the open itself and the identity taken of the opened file, so that
// rules can fail either. Shorten and FillUp do nothing here beyond marking the log entry as
// faulted.
template <typename Open>
platform::OpenResult FaultySystem::openThrough(const std::string& hostPath, Open open) {
  const Decision opening = decide(CallKind::Open, hostPath);
  // The inner system is not called in this case, so a file that the open would have created is not
  // created.
  if (opening.data != nullptr && opening.data->action == FaultAction::Fail) {
    record(CallKind::Open, hostPath, opening.data->fault, 0, true);
    platform::OpenResult failed;
    failed.fault = opening.data->fault;
    return failed;
  }
  platform::OpenResult opened = open();
  record(CallKind::Open, hostPath, opened.fault, 0, opening.faulted);
  // An open that fails by itself never reaches the identity step, so rules for that step do not
  // count it.
  if (opened.fault != IoFault::None) {
    return opened;
  }
  const Decision identity = decide(CallKind::OpenedIdentity, hostPath);
  // The inner open has already happened, so its handle is closed before the failure is returned. A
  // file created by that open stays.
  if (identity.data != nullptr && identity.data->action == FaultAction::Fail) {
    (void)opened.file.close();
    record(CallKind::OpenedIdentity, hostPath, identity.data->fault, 0, true);
    platform::OpenResult failed;
    failed.fault = identity.data->fault;
    return failed;
  }
  record(CallKind::OpenedIdentity, hostPath, IoFault::None, 0, identity.faulted);
  opened.file = adopt(hostPath, std::move(opened.file));
  return opened;
}

platform::OpenResult FaultySystem::openForReading(const std::string& hostPath) {
  return openThrough(hostPath, [&] { return inner_.openForReading(hostPath); });
}

platform::OpenResult FaultySystem::openOrCreateForReading(const std::string& hostPath) {
  return openThrough(hostPath, [&] { return inner_.openOrCreateForReading(hostPath); });
}

platform::OpenResult FaultySystem::openOrCreateForWriting(const std::string& hostPath) {
  return openThrough(hostPath, [&] { return inner_.openOrCreateForWriting(hostPath); });
}

// The pointer leads into open_ and holds only as long as the entry does; null means the handle was
// never adopted or is already closed.
const FaultySystem::OpenFile* FaultySystem::find(const platform::FileHandle& file) const {
  const auto found = open_.find(descriptorOf(file));
  return found == open_.end() ? nullptr : &found->second;
}

// An unknown handle is refused whatever the rules say, though the call still counts for rules with
// an empty path.
TransferResult FaultySystem::readAt(const platform::FileHandle& file, std::span<char> buffer,
                                    std::uint64_t offset) {
  const OpenFile* open = find(file);
  const std::string path = open != nullptr ? open->path : std::string();
  const Decision decision = decide(CallKind::ReadAt, path);
  TransferResult result;
  if (open == nullptr) {
    result.fault = IoFault::Refused;
  } else if (decision.data != nullptr && decision.data->action == FaultAction::Fail) {
    result.fault = decision.data->fault;
  } else if (decision.data != nullptr && decision.data->action == FaultAction::Shorten) {
    const std::size_t first = firstPart(*decision.data, buffer.size());
    result = inner_.readAt(open->inner, buffer.first(first), offset);
    // The rest is read only when the first part came back whole; a shorter one means the data
    // ended there. Ten bytes at offset 100 with shortenTo 4 become 4 at 100 and 6 at 104, and the
    // caller gets the sum.
    if (result.fault == IoFault::None && result.count == first) {
      const TransferResult rest = inner_.readAt(open->inner, buffer.subspan(first), offset + first);
      result.count += rest.count;
      result.fault = rest.fault;
    }
  } else {
    result = inner_.readAt(open->inner, buffer, offset);
  }
  record(CallKind::ReadAt, path, result.fault, result.count, decision.faulted);
  return result;
}

TransferResult FaultySystem::readNext(const platform::FileHandle& file, std::span<char> buffer) {
  const OpenFile* open = find(file);
  const std::string path = open != nullptr ? open->path : std::string();
  const Decision decision = decide(CallKind::ReadNext, path);
  TransferResult result;
  if (open == nullptr) {
    result.fault = IoFault::Refused;
  } else if (decision.data != nullptr && decision.data->action == FaultAction::Fail) {
    result.fault = decision.data->fault;
  } else if (decision.data != nullptr && decision.data->action == FaultAction::Shorten) {
    // Unlike readAt(), this hands the short count to the caller: of 8 bytes asked, at most 4 are
    // read with shortenTo 0, and the caller must call again for the rest.
    result = inner_.readNext(open->inner, buffer.first(firstPart(*decision.data, buffer.size())));
  } else {
    result = inner_.readNext(open->inner, buffer);
  }
  record(CallKind::ReadNext, path, result.fault, result.count, decision.faulted);
  return result;
}

TransferResult FaultySystem::writeAll(const platform::FileHandle& file, std::span<const char> bytes,
                                      std::chrono::milliseconds waitAfterBreak) {
  const OpenFile* open = find(file);
  const std::string path = open != nullptr ? open->path : std::string();
  const Decision decision = decide(CallKind::Write, path);
  TransferResult result;
  // Stall means "no data rule" here: decide() has already carried out any stall, and no branch
  // below tests for it.
  const FaultAction action = decision.data != nullptr ? decision.data->action : FaultAction::Stall;
  if (open == nullptr) {
    // The order of the branches is a rule: once the disk is full, a write fails with NoSpace even
    // where a Fail rule names another fault.
    result.fault = IoFault::Refused;
  } else if (diskFull_) {
    result.fault = IoFault::NoSpace;
  } else if (action == FaultAction::Fail) {
    result.fault = decision.data->fault;
  } else if (action == FaultAction::FillUp) {
    // The flag belongs to the whole system, not to one file, so later writeAll() calls on other
    // files fail too. Of 9 bytes the first 4 are still written, and a fault of the inner write
    // takes precedence over NoSpace.
    diskFull_ = true;
    result = inner_.writeAll(open->inner, bytes.first(bytes.size() / 2), waitAfterBreak);
    if (result.fault == IoFault::None) {
      result.fault = IoFault::NoSpace;
    }
  } else if (action == FaultAction::Shorten) {
    const std::size_t first = firstPart(*decision.data, bytes.size());
    result = inner_.writeAll(open->inner, bytes.first(first), waitAfterBreak);
    // The second part follows only a first part without a fault; the count then covers both, and
    // the fault is that of the second.
    if (result.fault == IoFault::None) {
      const TransferResult rest =
          inner_.writeAll(open->inner, bytes.subspan(first), waitAfterBreak);
      result.count += rest.count;
      result.fault = rest.fault;
    }
  } else {
    result = inner_.writeAll(open->inner, bytes, waitAfterBreak);
  }
  record(CallKind::Write, path, result.fault, result.count, decision.faulted);
  return result;
}

IoFault FaultySystem::cutToEmpty(const platform::FileHandle& file) {
  const OpenFile* open = find(file);
  const std::string path = open != nullptr ? open->path : std::string();
  const Decision decision = decide(CallKind::Cut, path);
  IoFault fault = IoFault::Refused;
  // A Fail rule is asked before the handle is looked at, and the file keeps its contents because
  // the inner cut is skipped. Without such a rule, an unknown handle leaves the preset Refused.
  if (decision.data != nullptr && decision.data->action == FaultAction::Fail) {
    fault = decision.data->fault;
  } else if (open != nullptr) {
    fault = inner_.cutToEmpty(open->inner);
  }
  record(CallKind::Cut, path, fault, 0, decision.faulted);
  return fault;
}

platform::RoomAnswer FaultySystem::roomAfterCut(const platform::FileHandle& file,
                                                std::uint64_t length) {
  const OpenFile* open = find(file);
  const std::string path = open != nullptr ? open->path : std::string();
  const Decision decision = decide(CallKind::Room, path);
  platform::RoomAnswer room{.fault = IoFault::Refused, .errorCode = 0};
  if (decision.data != nullptr && decision.data->action == FaultAction::Fail) {
    // Only the fault is replaced; errorCode stays 0.
    room.fault = decision.data->fault;
  } else if (open != nullptr) {
    room = inner_.roomAfterCut(open->inner, length);
  }
  // The count logged is the length asked about, not a number of bytes moved.
  record(CallKind::Room, path, room.fault, static_cast<std::size_t>(length), decision.faulted);
  return room;
}

void FaultySystem::reserveRoom(const platform::FileHandle& file, std::uint64_t length) {
  const OpenFile* open = find(file);
  const std::string path = open != nullptr ? open->path : std::string();
  const Decision decision = decide(CallKind::Reserve, path);
  // There is no answer to falsify, so even a Fail rule leaves the inner call in place and shows
  // only as faulted in the log.
  if (open != nullptr) {
    inner_.reserveRoom(open->inner, length);
  }
  record(CallKind::Reserve, path, IoFault::None, static_cast<std::size_t>(length),
         decision.faulted);
}

platform::LockResult FaultySystem::lockForWriting(const platform::FileHandle& file) {
  const OpenFile* open = find(file);
  const std::string path = open != nullptr ? open->path : std::string();
  const Decision decision = decide(CallKind::Lock, path);
  platform::LockResult result{
      .answer = platform::LockAnswer::Failed, .fault = IoFault::Refused, .errorCode = 0};
  if (decision.data != nullptr && decision.data->action == FaultAction::Fail) {
    result = lockAnswerOf(*decision.data);
  } else if (open != nullptr) {
    result = inner_.lockForWriting(open->inner);
  }
  // The log tells a lock held elsewhere as the conflict it is.
  const IoFault logged =
      result.answer == platform::LockAnswer::HeldElsewhere ? IoFault::Conflict : result.fault;
  record(CallKind::Lock, path, logged, 0, decision.faulted);
  return result;
}

// A full answer in the rule wins over its fault. Otherwise Conflict becomes HeldElsewhere with no
// fault, and any other fault becomes a failed lock carrying it.
platform::LockResult FaultySystem::lockAnswerOf(const FaultRule& rule) {
  if (rule.lockAnswer) {
    return *rule.lockAnswer;
  }
  if (rule.fault == IoFault::Conflict) {
    return {.answer = platform::LockAnswer::HeldElsewhere, .fault = IoFault::None, .errorCode = 0};
  }
  return {.answer = platform::LockAnswer::Failed, .fault = rule.fault, .errorCode = 0};
}

// Goes by the recorded path, so a file opened by the name /dev/tty counts as a standard stream as
// well.
bool FaultySystem::isStandardStream(const OpenFile& open) {
  return open.path == StandardOutputPath || open.path == TerminalPath;
}

// A second close of the same handle finds no entry and is refused. For a known one, the entry is
// removed and the inner handle closed before the rules are asked.
IoFault FaultySystem::close(platform::FileHandle& handle) noexcept {
  const auto found = open_.find(descriptorOf(handle));
  if (found == open_.end()) {
    return IoFault::Refused;
  }
  // The file is closed whatever the rules answer; only the answer changes.
  OpenFile file = std::move(found->second);
  open_.erase(found);
  IoFault fault = file.inner.close();
  if (file.path == StandardOutputPath) {
    return fault;  // no file: not a call of the run's files
  }
  // The function is noexcept, so an exception from a rule's change or from the growing log would
  // end the process if it left here.
  try {
    const Decision decision = decide(CallKind::Close, file.path);
    if (decision.data != nullptr && decision.data->action == FaultAction::Fail) {
      fault = decision.data->fault;
    }
    record(CallKind::Close, file.path, fault, 0, decision.faulted);
  } catch (...) {
    // The log could not grow: the close itself is done all the same.
    return IoFault::NoMemory;
  }
  return fault;
}

// A Fail rule gives an empty answer without asking the inner system. The fault appears only in the
// log, which shows None when the inner system itself finds no identity.
std::optional<platform::FileIdentity> FaultySystem::identityOfPath(const std::string& hostPath) {
  const Decision decision = decide(CallKind::Identity, hostPath);
  std::optional<platform::FileIdentity> identity;
  const bool fails = decision.data != nullptr && decision.data->action == FaultAction::Fail;
  if (!fails) {
    identity = inner_.identityOfPath(hostPath);
  }
  record(CallKind::Identity, hostPath, fails ? decision.data->fault : IoFault::None, 0,
         decision.faulted);
  return identity;
}

platform::PathPresence FaultySystem::presenceAsSpelled(const std::string& path) {
  const Decision decision = decide(CallKind::Presence, path);
  const bool fails = decision.data != nullptr && decision.data->action == FaultAction::Fail;
  // A failed check answers Unknown, which claims neither that the path is there nor that it is
  // missing.
  const platform::PathPresence presence =
      fails ? platform::PathPresence::Unknown : inner_.presenceAsSpelled(path);
  record(CallKind::Presence, path, fails ? decision.data->fault : IoFault::None, 0,
         decision.faulted);
  return presence;
}

platform::DirectoryListing FaultySystem::listDirectory(const std::string& directory) {
  const Decision decision = decide(CallKind::Listing, directory);
  platform::DirectoryListing listing;
  if (decision.data != nullptr && decision.data->action == FaultAction::Fail) {
    listing.fault = decision.data->fault;
  } else {
    listing = inner_.listDirectory(directory);
  }
  // For a listing, the count is the number of names.
  record(CallKind::Listing, directory, listing.fault, listing.names.size(), decision.faulted);
  return listing;
}

std::optional<std::string> FaultySystem::workingDirectory() {
  // The call has no path, so only rules with an empty path can match it.
  const Decision decision = decide(CallKind::WorkingFolder, {});
  const bool fails = decision.data != nullptr && decision.data->action == FaultAction::Fail;
  std::optional<std::string> folder;
  if (!fails) {
    folder = inner_.workingDirectory();
  }
  record(CallKind::WorkingFolder, {}, fails ? decision.data->fault : IoFault::None, 0,
         decision.faulted);
  return folder;
}

bool FaultySystem::standardInputIsTerminal() {
  return !settings_.detached && inner_.standardInputIsTerminal();
}

bool FaultySystem::standardOutputIsTerminal() {
  return !settings_.detached && inner_.standardOutputIsTerminal();
}

platform::JobStanding FaultySystem::jobStandingOn(const platform::FileHandle& stream) {
  const OpenFile* const open = find(stream);
  // Detached settings place only standard output and the terminal outside; for other adopted
  // handles the inner system is still asked.
  if (open == nullptr || (settings_.detached && isStandardStream(*open))) {
    return platform::JobStanding::Outside;
  }
  return inner_.jobStandingOn(open->inner);
}

platform::JobStanding FaultySystem::standardInputStanding() {
  return settings_.detached ? platform::JobStanding::Outside : inner_.standardInputStanding();
}

// Taking the stream is neither counted against the rules nor logged.
platform::FileHandle FaultySystem::standardOutputStream() {
  return adopt(StandardOutputPath, inner_.standardOutputStream());
}

platform::FileHandle FaultySystem::openControllingTerminal() {
  const Decision decision = decide(CallKind::ControllingTerminal, TerminalPath);
  const bool fails = decision.data != nullptr && decision.data->action == FaultAction::Fail;
  platform::FileHandle terminal;
  // Detached or failed, the caller gets a handle that is not open. The call is counted and logged
  // even when detached, with fault None unless a rule fails it.
  if (!settings_.detached && !fails) {
    terminal = adopt(TerminalPath, inner_.openControllingTerminal());
  }
  record(CallKind::ControllingTerminal, TerminalPath, fails ? decision.data->fault : IoFault::None,
         0, decision.faulted);
  return terminal;
}

platform::StreamWrite FaultySystem::writeToStream(const platform::FileHandle& stream,
                                                  std::string_view bytes,
                                                  std::chrono::milliseconds waitAfterBreak) {
  const OpenFile* const open = find(stream);
  const bool toStandardOutput = open != nullptr && open->path == StandardOutputPath;
  // Whatever is not standard output counts as a terminal write, an unknown handle included.
  const CallKind kind = toStandardOutput ? CallKind::StandardOutput : CallKind::TerminalWrite;
  const std::string& path = toStandardOutput ? StandardOutputPath : TerminalPath;
  const Decision decision = decide(kind, path);
  const FaultAction action = decision.data != nullptr ? decision.data->action : FaultAction::Stall;
  // Logged before the bytes are sent, so the count is what was offered, even if less or nothing
  // gets through.
  record(kind, path, action == FaultAction::Fail ? decision.data->fault : IoFault::None,
         bytes.size(), decision.faulted);
  if (action == FaultAction::Fail || open == nullptr) {
    return {0, false};  // the bytes are lost
  }
  platform::StreamWrite written;
  const auto pass = [&](std::string_view part) {
    // Capture covers standard output alone; terminal bytes still go to the inner system.
    if (toStandardOutput && settings_.captureStandardOutput) {
      standardOutput_ += part;
      written.count += part.size();
      return;
    }
    const platform::StreamWrite passed = inner_.writeToStream(open->inner, part, waitAfterBreak);
    written.count += passed.count;
    // One part left unfinished marks the whole write as unfinished.
    written.finished = written.finished && passed.finished;
  };
  if (action == FaultAction::Shorten) {
    // Both parts are always passed on, the second even after an unfinished first: 100 bytes with
    // shortenTo 30 go as 30 and 70.
    const std::size_t first = firstPart(*decision.data, bytes.size());
    pass(bytes.substr(0, first));
    pass(bytes.substr(first));
  } else {
    pass(bytes);
  }
  return written;
}

void FaultySystem::writeStandardError(std::string_view bytes,
                                      std::chrono::milliseconds waitAfterBreak) {
  // The setting for standard output decides for standard error too. No rule or log entry applies
  // to these bytes.
  if (settings_.captureStandardOutput) {
    standardError_ += bytes;
  } else {
    inner_.writeStandardError(bytes, waitAfterBreak);
  }
}

void FaultySystem::turnEchoOff(const platform::FileHandle& terminal) {
  const OpenFile* const open = find(terminal);
  if (!settings_.detached && open != nullptr) {
    inner_.turnEchoOff(open->inner);
  }
}

void FaultySystem::restoreTerminal() {
  if (!settings_.detached) {
    inner_.restoreTerminal();
  }
}

// Must choose its counter as takeTerminalEvents() does, or a caller would watch one counter and
// clear another.
const std::atomic<unsigned>& FaultySystem::terminalEvents() noexcept {
  return settings_.detached ? terminalEvents_ : inner_.terminalEvents();
}

unsigned FaultySystem::takeTerminalEvents() {
  // The exchange reads and clears in one step, so an event added in between is not lost.
  return settings_.detached ? terminalEvents_.exchange(0) : inner_.takeTerminalEvents();
}

bool FaultySystem::startKeyInput(BreakKey breakKey) {
  return !settings_.detached && inner_.startKeyInput(breakKey);
}

platform::TypedBytes FaultySystem::readTypedBytes(std::span<char> buffer,
                                                  std::chrono::milliseconds wait) {
  // Returns at once, without sitting out the wait, and reports the input as gone rather than
  // merely silent.
  if (settings_.detached) {
    return {0, platform::TypedBytes::InputGone};
  }
  return inner_.readTypedBytes(buffer, wait);
}

void FaultySystem::endKeyInput() {
  // Mirrors startKeyInput(): the inner key input was not started when detached, so it is not ended
  // either.
  if (!settings_.detached) {
    inner_.endKeyInput();
  }
}

void FaultySystem::pause(std::chrono::milliseconds duration) {
  inner_.pause(duration);
}

platform::LocalDate FaultySystem::today() {
  // A date in the settings holds for every call, so it does not change when a run passes midnight.
  return settings_.today ? *settings_.today : inner_.today();
}

}  // namespace ages::test
