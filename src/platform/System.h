#pragma once

// Everything a run asks of the operating system. The run and its components
// reach files, folders, the standard streams, the terminal, the clock and
// the break requests only through this interface, so that another
// implementation can stand in for the system: fail, shorten or stall a
// chosen call, or keep the files in memory.
//
// Paths here are host paths, as the system itself reads them. File calls
// retry interrupted system calls and continue partial transfers; every
// answer is an outcome, never an error number.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/FileHandle.h"
#include "platform/Outcomes.h"

namespace ages::platform {

// What the system's own file names are like: which ways of naming a file it
// understands by itself, its separator and its limits.
struct FileNameConventions {
  char separator = '/';         // what stands between the folders and the name of a host path
  bool driveLetters = false;    // "C:" and the other drive letters name the system's own drives
  bool deviceNames = false;     // NUL, CON and the other device names are the system's own
  bool caseBlindNames = false;  // the system finds a name whatever its letter case
  std::size_t longestName = 0;  // the bytes of one name at most
  std::size_t longestPath = 0;  // the bytes of a whole host path at most
  // Where the null device and the terminal are, for a system whose device
  // names are not its own.
  std::string nullDevicePath;
  std::string terminalPath;
};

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
  // file whose reading is refused is never opened for writing: the answer
  // says whether this user may write it (writableWhenRefused, with its
  // identity), and what that means is the caller's to decide.
  [[nodiscard]] virtual OpenResult openOrCreateForReading(const std::string& hostPath) = 0;
  // Opens a file for writing only without changing its contents, or creates
  // it empty when it is missing (created). A directory is Refused. A link to
  // a missing file creates the file it points to. A FIFO without a reader is
  // NoDevice: no open ever waits; one with a reader opens as a FIFO. A
  // terminal opens as the character device it is, whoever stands in its
  // foreground (jobStandingOn tells).
  [[nodiscard]] virtual OpenResult openOrCreateForWriting(const std::string& hostPath) = 0;

  // Reads up to buffer.size() bytes at the absolute offset, continuing short
  // reads until the buffer is full or the file ends. A stream without
  // positions is Unpositionable and nothing is read from it; an offset the
  // file refuses is BadOffset.
  [[nodiscard]] virtual TransferResult readAt(const FileHandle& file, std::span<char> buffer,
                                              std::uint64_t offset) = 0;
  // Reads up to buffer.size() bytes at the current position with one read,
  // which may deliver fewer; a count of 0 with no fault is the end of the
  // file (or of the stream: its writer is gone).
  [[nodiscard]] virtual TransferResult readNext(const FileHandle& file, std::span<char> buffer) = 0;
  // Writes all bytes, continuing short writes; a write that stores nothing
  // more ends it with NoSpace, and count tells how many were stored. To a
  // stream (a device, a FIFO) a write waits while its reader takes nothing;
  // once a break signal has come it waits no longer than waitAfterBreak,
  // counted from the signal, then the bytes not taken are dropped and the
  // answer says endedByBreak. A file's write is never ended by a break.
  [[nodiscard]] virtual TransferResult writeAll(const FileHandle& file, std::span<const char> bytes,
                                                std::chrono::milliseconds waitAfterBreak) = 0;
  // The same with no wait after a break: for a file, which a break never
  // ends, or a stream given up on at once.
  [[nodiscard]] TransferResult writeAll(const FileHandle& file, std::span<const char> bytes) {
    return writeAll(file, bytes, std::chrono::milliseconds(0));
  }
  // Cuts the open file to length 0.
  [[nodiscard]] virtual IoFault cutToEmpty(const FileHandle& file) = 0;
  // Whether the open file, once cut to length 0, can take `length` bytes:
  // TooLarge when the process may not write a file that long (its file-size
  // limit), NoSpace when its file system lacks the room, counting the
  // file's own blocks as free since the cut frees them. None when it can,
  // and when the system cannot tell. Changes nothing.
  [[nodiscard]] virtual RoomAnswer roomAfterCut(const FileHandle& file, std::uint64_t length) = 0;
  // Sets room aside in the open file for its first `length` bytes, without
  // changing its length or contents, so that writes up to that length find
  // it. Does nothing where the file system cannot reserve room.
  virtual void reserveRoom(const FileHandle& file, std::uint64_t length) = 0;
  // Takes a write lock over the whole open file, held by this open of it
  // until its close and seen by every program that asks for locks on the
  // file. Never waits: HeldElsewhere when another open of the file holds a
  // lock on any part of it; NotOffered when the file system has no such
  // locks (nothing is held then); Failed with the fault otherwise.
  [[nodiscard]] virtual LockResult lockForWriting(const FileHandle& file) = 0;
  // Closes what the handle holds once, never retried; FileHandle::close is
  // its only caller, and empties the handle afterwards. The handle on
  // standard output gives up the run's use of it: the stream stays open
  // for the process.
  [[nodiscard]] virtual IoFault close(FileHandle& file) noexcept = 0;
  // The identity of the file at a host path, following links; nothing when
  // no file is there.
  [[nodiscard]] virtual std::optional<FileIdentity> identityOfPath(const std::string& hostPath) = 0;

  // --- What path resolution asks ---

  // What this system's file names are like; the same answer for the whole
  // run.
  [[nodiscard]] virtual FileNameConventions fileNameConventions() = 0;
  // Whether the name exists as spelled, without following a final link.
  [[nodiscard]] virtual PathPresence presenceAsSpelled(const std::string& path) = 0;
  // The names in a folder.
  [[nodiscard]] virtual DirectoryListing listDirectory(const std::string& directory) = 0;
  // Where the symbolic link at the path points, as the link spells it;
  // nothing when no link is there or its text cannot be read.
  [[nodiscard]] virtual std::optional<std::string> linkTarget(const std::string& path) = 0;
  // The working folder as an absolute path; nothing when it cannot be had.
  [[nodiscard]] virtual std::optional<std::string> workingDirectory() = 0;

  // --- Standard streams and the terminal ---
  //
  // A terminal here is what the system shows the screen on and reads keys
  // from: a POSIX terminal, or a console. The system reports what it is
  // asked and changes what it is told; what the run does with the screen,
  // the keys and a background job is the run's.

  // Whether standard input, and standard output, is a terminal: asked once
  // each, and the answer holds for the run. A closed stream is none.
  [[nodiscard]] virtual bool standardInputIsTerminal() = 0;
  [[nodiscard]] virtual bool standardOutputIsTerminal() = 0;
  // Where the process stands on the terminal the handle holds: in its
  // foreground, a background job of it, or outside its job control (not
  // the controlling terminal, or no terminal at all). A system without job
  // control answers Foreground for its console and Outside for anything
  // else. The system changes nothing for it.
  [[nodiscard]] virtual JobStanding jobStandingOn(const FileHandle& stream) = 0;
  // The same for standard input, from which keys are read.
  [[nodiscard]] virtual JobStanding standardInputStanding() = 0;
  // A handle on standard output (a stream), through which the run writes
  // to it. Its close leaves the stream open for the process.
  [[nodiscard]] virtual FileHandle standardOutputStream() = 0;
  // The process's terminal opened for writing, as a stream; empty when it
  // has none.
  [[nodiscard]] virtual FileHandle openControllingTerminal() = 0;
  // Writes the bytes to standard error as writeToStream does.
  virtual void writeStandardError(std::string_view bytes,
                                  std::chrono::milliseconds waitAfterBreak) = 0;
  // Writes the bytes to a stream (standard output or the terminal) in one
  // write call, continued only when the system stores fewer. An error ends
  // the write; it is not reported, the caller having nothing to do about a
  // stream's reader that is gone. A full stream set not to block is waited
  // on for room. Once a break signal has come nothing waits longer than
  // waitAfterBreak, counted from that signal: a write blocked then ends.
  // Either way the answer says the bytes did not all go (finished false).
  [[nodiscard]] virtual StreamWrite writeToStream(const FileHandle& stream, std::string_view bytes,
                                                  std::chrono::milliseconds waitAfterBreak) = 0;
  // Turns off the echo of keys typed at the terminal (line editing and the
  // break key stay as they are), keeping its settings from before for
  // restoreTerminal. Once it has done so, every later call of the run does
  // nothing, so a caller need not keep track of it; where the process is a
  // background job of the terminal the call does nothing either.
  virtual void turnEchoOff(const FileHandle& terminal) = 0;
  // Puts back every setting the run changed on a terminal (the echo, the
  // key input), except where the process is a background job of it by
  // then; safe to repeat.
  virtual void restoreTerminal() = 0;
  // What happened to the terminal since the run last took its events
  // (TerminalEvent bits: continued after a stop, resized); set at any
  // moment (from a signal handler, or by whatever watches the console), so
  // one load tells whether anything did.
  [[nodiscard]] virtual const std::atomic<unsigned>& terminalEvents() noexcept = 0;
  // Takes the pending terminal events. Where one means that the terminal's
  // settings from before were put back meanwhile (a stop), the run's own
  // are set again, unless the process is a background job of it.
  [[nodiscard]] virtual unsigned takeTerminalEvents() = 0;

  // --- Keys typed at standard input ---

  // How the break key reaches a run that reads keys.
  enum class BreakKey : std::uint8_t {
    Breaks,  // it asks for a break, as at any other moment of the run
    IsAKey,  // it arrives as a typed byte (Ctrl+C is 3) like any other key
  };
  // Discards what was typed so far, then has standard input's terminal pass
  // on each key as it is typed, with no echo and no line editing, until
  // endKeyInput. False when no key can be read (no terminal, or a
  // background job of it); endKeyInput is called all the same.
  [[nodiscard]] virtual bool startKeyInput(BreakKey breakKey) = 0;
  // Waits at most `wait` for bytes typed at standard input and takes what
  // has arrived, up to buffer.size() bytes; nothing beyond them is taken
  // from the input. A signal may end the wait early.
  [[nodiscard]] virtual TypedBytes readTypedBytes(std::span<char> buffer,
                                                  std::chrono::milliseconds wait) = 0;
  // Puts back what startKeyInput changed, except where the process is a
  // background job of the terminal by then.
  virtual void endKeyInput() = 0;
  // Waits the given time.
  virtual void pause(std::chrono::milliseconds duration) = 0;

  // --- The clock and the break requests ---

  // Today's date in local time (in UTC should the local time be unknown).
  [[nodiscard]] virtual LocalDate today() = 0;
  // The break request: the number of the signal that asked for a break, 0
  // when none is pending. Set at any moment (from a signal handler), taken
  // by the run between steps.
  [[nodiscard]] virtual std::atomic<int>& breakRequests() noexcept = 0;

 protected:
  // For the implementations alone (the run never sees what a handle
  // holds): a handle of this system on what the descriptor names, and the
  // descriptor a handle holds.
  FileHandle handOut(int descriptor, Endpoint endpoint) noexcept {
    return {*this, descriptor, endpoint};
  }
  static int descriptorOf(const FileHandle& file) noexcept { return file.descriptor_; }
};

}  // namespace ages::platform
