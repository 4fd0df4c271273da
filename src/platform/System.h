#pragma once

// Everything a run asks of the operating system. The run and its components
// reach files, folders, the standard streams, the terminal, the clock and
// the break requests only through this interface, so that another
// implementation can stand in for the system: fail, shorten or stall a
// chosen call, or keep the files in memory.
//
// Paths here are host paths (see Paths.h for how path texts become host
// paths). File calls retry interrupted system calls and continue partial
// transfers; every answer is an outcome, never an error number.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/FileHandle.h"
#include "platform/Outcomes.h"

namespace ages::platform {

class System {
 public:
  System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;
  virtual ~System() = default;

  // --- Files ---

  // Opens an existing file for reading only. A directory is Refused.
  [[nodiscard]] virtual OpenResult openForReading(const std::string& hostPath) = 0;
  // Opens the user base read-only; when it is missing and its directory
  // exists, creates it empty first (created). A directory is Refused. A
  // file this user may write but not read is never opened for writing: the
  // answer says writeOnly, with identity set and no descriptor.
  [[nodiscard]] virtual OpenResult openOrCreateForReading(const std::string& hostPath) = 0;
  // Opens a file for writing only without changing its contents, or creates
  // it empty when it is missing (created). A directory is Refused. A link to
  // a missing file creates the file it points to. A FIFO without a reader is
  // NoDevice: no open ever waits; one with a reader opens as a FIFO. So is the controlling terminal
  // while the process is a background job of it.
  [[nodiscard]] virtual OpenResult openOrCreateForWriting(const std::string& hostPath) = 0;

  // Reads up to buffer.size() bytes at the absolute offset, continuing short
  // reads until the buffer is full or the file ends. A stream without
  // positions is Unpositionable and nothing is read from it; an offset the
  // file refuses is BadOffset.
  [[nodiscard]] virtual TransferResult readAt(const FileHandle& file, std::span<char> buffer,
                                              std::uint64_t offset) = 0;
  // Reads up to buffer.size() bytes at the current position: one read.
  [[nodiscard]] virtual TransferResult readNext(const FileHandle& file, std::span<char> buffer) = 0;
  // Writes all bytes, continuing short writes; a write that stores nothing
  // more ends it with NoSpace, and count tells how many were stored.
  [[nodiscard]] virtual TransferResult writeAll(const FileHandle& file,
                                                std::span<const char> bytes) = 0;
  // Cuts the open file to length 0.
  [[nodiscard]] virtual IoFault cutToEmpty(const FileHandle& file) = 0;
  // Takes a write lock over the whole open file, held by this open of it
  // until its close and seen by every program that asks for locks on the
  // file. Never waits: Conflict when another open of the file holds a lock
  // on any part of it.
  [[nodiscard]] virtual IoFault lockForWriting(const FileHandle& file) = 0;
  // Closes a descriptor once, never retried; FileHandle is its only caller.
  [[nodiscard]] virtual IoFault closeDescriptor(int descriptor) noexcept = 0;
  // The identity of the file at a host path, following links; nothing when
  // no file is there.
  [[nodiscard]] virtual std::optional<FileIdentity> identityOfPath(const std::string& hostPath) = 0;

  // --- What path resolution asks ---

  // Whether the name exists as spelled, without following a final link.
  [[nodiscard]] virtual PathPresence presenceAsSpelled(const std::string& path) = 0;
  // The names in a folder.
  [[nodiscard]] virtual DirectoryListing listDirectory(const std::string& directory) = 0;
  // The working folder as an absolute path; nothing when it cannot be had.
  [[nodiscard]] virtual std::optional<std::string> workingDirectory() = 0;

  // --- Standard streams and the terminal ---

  [[nodiscard]] virtual bool standardInputIsTerminal() = 0;
  [[nodiscard]] virtual bool standardOutputIsTerminal() = 0;
  // Where the process stands on the terminal at the descriptor: in its
  // foreground, a background job of it, or outside its job control (not
  // the controlling terminal). A background job must neither draw on the
  // terminal nor change its settings nor read from it.
  [[nodiscard]] virtual JobStanding jobStandingOn(int descriptor) = 0;
  [[nodiscard]] virtual bool standardInputIsInForeground() = 0;
  // The process's controlling terminal opened for writing; empty when it
  // has none.
  [[nodiscard]] virtual FileHandle openControllingTerminal() = 0;
  // Writes the bytes to standard output, as writeIgnoringErrors does.
  virtual void writeStandardOutput(std::string_view bytes) = 0;
  // Writes the bytes to standard error, as writeIgnoringErrors does.
  virtual void writeStandardError(std::string_view bytes) = 0;
  // Writes the bytes to a descriptor (the terminal, or a redirected standard
  // output) in one write call, continued only when the system stores fewer,
  // ignoring every error. A full descriptor set not to block is waited on.
  // Once a break signal has arrived nothing waits any more: a write blocked
  // at that moment ends, and what cannot be written at once is dropped.
  virtual void writeIgnoringErrors(int descriptor, std::string_view bytes) = 0;
  // Turns the terminal's echo off (line editing and the signal keys stay),
  // keeping its settings from before for restoreTerminal. Only the first
  // call of a run does anything, and nothing while the process is a
  // background job of the terminal.
  virtual void turnEchoOff(int descriptor) = 0;
  // Puts back every setting the run changed on a terminal, except where the
  // process is a background job of it by then; safe to repeat.
  virtual void restoreTerminal() = 0;
  // What happened to the terminal since the run last took its events
  // (TerminalEvent bits: continued after a stop, resized); set at any
  // moment, from a signal handler, so one load tells whether anything did.
  [[nodiscard]] virtual const std::atomic<unsigned>& terminalEvents() noexcept = 0;
  // Takes the pending terminal events, and sets the run's own settings
  // again on every terminal it changed where a stop put the settings from
  // before back, unless the process is a background job of it (echo off; at
  // the key prompt, one key without Enter).
  [[nodiscard]] virtual unsigned takeTerminalEvents() = 0;
  // Discards typed input, then waits for one key on standard input without
  // echo and takes all the bytes that key sends; the settings are put back
  // on every path. A pending break request also ends the wait. A terminal
  // event during the wait calls onTerminalEvent, which takes it; while the
  // process is a background job the wait reads nothing.
  virtual void discardKeysAndWaitForKey(const std::function<void()>& onTerminalEvent) = 0;
  // Waits the given time.
  virtual void pause(std::chrono::milliseconds duration) = 0;

  // --- The clock and the break requests ---

  // Today's date in local time (in UTC should the local time be unknown).
  [[nodiscard]] virtual LocalDate today() = 0;
  // The break request: the number of the signal that asked for a break, 0
  // when none is pending. Set at any moment (from a signal handler), taken
  // by the run between steps.
  [[nodiscard]] virtual std::atomic<int>& breakRequests() noexcept = 0;
};

}  // namespace ages::platform
