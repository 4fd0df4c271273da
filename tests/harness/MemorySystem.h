#pragma once

// A system whose files and folders live in memory, for whole runs inside the
// test process: a file tree with a root folder and /dev (null, full and the
// terminal's name), a working folder, standard output kept in a string, a
// fixed date and a break request of its own. Nothing it does reaches the
// host's files or terminal.
//
// Files behave as the host's do for a user without privileges: modes are
// obeyed, hard links share one identity, symbolic links are followed, an
// open that would wait for a FIFO's other end fails, letter case matters in
// names and listings come in the order the names were made. A write lock
// belongs to one open of a file and goes with its close.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/System.h"

namespace ages::test {

class MemorySystem final : public platform::System {
 public:
  // What may be done with a file or a folder. For a folder, read is listing
  // it, write is making and removing names in it, search is reaching what
  // is in it.
  struct Permissions {
    bool read = true;
    bool write = true;
    bool search = true;
  };

  // The streams a run writes to besides its files.
  enum class Stream : std::uint8_t { None, StandardOutput, Terminal };

  MemorySystem();

  // --- Laying out the file tree (paths relative to the working folder) ---

  // Makes the folder and any missing folders above it.
  void makeFolder(const std::string& path);
  // Makes or replaces a regular file with the bytes, making its folders.
  void writeFile(const std::string& path, std::string_view bytes);
  // A regular file of the given size holding only zero bytes, which takes
  // no memory for them.
  void writeSparseFile(const std::string& path, std::uint64_t size);
  void makeSymbolicLink(const std::string& path, const std::string& target);
  // A second name of an existing file: the same file under both.
  void makeHardLink(const std::string& path, const std::string& existing);
  // A FIFO that no other process ever opens.
  void makeFifo(const std::string& path);
  void setPermissions(const std::string& path, Permissions permissions);
  void changeWorkingFolder(const std::string& path);
  // Has workingDirectory answer the text as it is, as a system with drives
  // or servers' shares words its working folder (C:\BBS); the files and
  // the folder the run works in stay as they are.
  void reportWorkingFolderAs(std::string text) { reportedWorkingFolder_ = std::move(text); }

  // --- What a run left ---

  // The bytes of the regular file at the path, links followed; nothing when
  // no regular file is there.
  std::optional<std::string> fileContents(const std::string& path) const;
  // The length of the regular file at the path, links followed.
  std::optional<std::uint64_t> fileSize(const std::string& path) const;
  bool exists(const std::string& path) const;
  // The names in the folder, sorted.
  std::vector<std::string> namesIn(const std::string& folder) const;
  // What a name stands for: its kind ('-' a regular file, 'd' a folder, 'l'
  // a symbolic link, 'c' a device, 'p' a FIFO) and a regular file's bytes or
  // a link's target.
  struct Entry {
    char kind = '-';
    std::string bytes;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  // Every name below the root, as an absolute path.
  std::map<std::string, Entry> snapshot() const;
  const std::string& standardOutput() const { return standardOutput_; }
  const std::string& standardError() const { return standardError_; }
  // Descriptors opened and not yet closed.
  std::size_t openDescriptors() const { return open_.size(); }

  // --- Conditions of a run ---

  void setToday(platform::LocalDate date) { today_ = date; }
  // What the system says its file names are like; by default those of a
  // POSIX system, as the host's. Only the answer changes: the tree keeps its
  // own rules (slash-separated paths, case told apart).
  void setFileNameConventions(platform::FileNameConventions conventions) {
    conventions_ = std::move(conventions);
  }
  // A regular file grows to at most this many bytes: a write beyond it
  // stores what fits and then fails as too large.
  void setFileSizeLimit(std::uint64_t bytes) { fileSizeLimit_ = bytes; }
  // Makes standard input and standard output answer as terminals; what is
  // written to a terminal lands in standardOutput() all the same.
  void setStandardStreamsAreTerminals(bool input, bool output);
  // Asks for a break with the signal the moment standard output first holds
  // the marker.
  void requestBreakWhenOutputHolds(std::string marker, int signal);
  // Makes the process a background job of its terminal (standard input
  // and output when they are terminals), or puts it in front again.
  void setBackgroundJob(bool background) { backgroundJob_ = background; }
  // Records terminal events (TerminalEvent bits), as the signal handlers
  // of a continue or a resize would.
  void noteTerminalEvents(unsigned events) { terminalEvents_.fetch_or(events); }
  // Gives the process a controlling terminal apart from its standard
  // streams: openControllingTerminal, and an open of /dev/tty for writing,
  // hand out a handle on it, whose writes are kept (takeWrites), and the
  // process stands in its foreground unless it is made a background job.
  void setControllingTerminal(bool present) { controllingTerminal_ = present; }
  // The write calls to standard output or to the controlling terminal since
  // the last take, one text per call.
  std::vector<std::string> takeWrites(Stream stream);
  // How often the run waited for a key at the prompt.
  int keysAwaited() const { return keysAwaited_; }
  // Bytes typed at standard input, which the key input hands over in
  // order; once they are all taken, standard input is gone.
  void typeKeys(std::string_view bytes) { typed_ += bytes; }
  // The typed bytes not taken yet.
  std::string_view keysLeft() const { return std::string_view(typed_).substr(typedTaken_); }
  // How the last key input asked for the break key.
  platform::System::BreakKey breakKeyAsked() const { return breakKeyAsked_; }

  // --- The system ---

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
      std::chrono::milliseconds /*waitAfterBreak*/) override;
  [[nodiscard]] platform::IoFault cutToEmpty(const platform::FileHandle& file) override;
  // Only the file-size limit is known here: every other length fits.
  [[nodiscard]] platform::RoomAnswer roomAfterCut(const platform::FileHandle& file,
                                                  std::uint64_t length) override;
  // The files here take bytes up to the size limit whatever is reserved.
  void reserveRoom(const platform::FileHandle& /*file*/, std::uint64_t /*length*/) override {}
  [[nodiscard]] platform::LockResult lockForWriting(const platform::FileHandle& file) override;
  [[nodiscard]] platform::IoFault close(platform::FileHandle& file) noexcept override;
  [[nodiscard]] std::optional<platform::FileIdentity> identityOfPath(
      const std::string& hostPath) override;

  [[nodiscard]] platform::FileNameConventions fileNameConventions() override {
    return conventions_;
  }
  [[nodiscard]] platform::PathPresence presenceAsSpelled(const std::string& path) override;
  [[nodiscard]] platform::DirectoryListing listDirectory(const std::string& directory) override;
  [[nodiscard]] std::optional<std::string> linkTarget(const std::string& path) override;
  [[nodiscard]] std::optional<std::string> workingDirectory() override;

  [[nodiscard]] bool standardInputIsTerminal() override { return inputIsTerminal_; }
  [[nodiscard]] bool standardOutputIsTerminal() override { return outputIsTerminal_; }
  // Standard output, when it is a terminal, and the controlling terminal,
  // when there is one, have the process in their foreground unless it is
  // made a background job.
  [[nodiscard]] platform::JobStanding jobStandingOn(const platform::FileHandle& stream) override;
  // Standard input, when it is a terminal, has the process in its
  // foreground unless it is made a background job.
  [[nodiscard]] platform::JobStanding standardInputStanding() override;
  // A handle whose writes land in standardOutput().
  [[nodiscard]] platform::FileHandle standardOutputStream() override;
  // Empty unless the process is given a controlling terminal: the screen
  // then goes to standard output or nowhere.
  [[nodiscard]] platform::FileHandle openControllingTerminal() override;
  void writeStandardError(std::string_view bytes,
                          std::chrono::milliseconds /*waitAfterBreak*/) override {
    standardError_ += bytes;
  }
  // Standard output and the terminal keep every byte; a file takes them as
  // writeAll does, its errors ending the write.
  [[nodiscard]] platform::StreamWrite writeToStream(
      const platform::FileHandle& stream, std::string_view bytes,
      std::chrono::milliseconds /*waitAfterBreak*/) override;
  void turnEchoOff(const platform::FileHandle& /*terminal*/) override {}
  void restoreTerminal() override {}
  [[nodiscard]] const std::atomic<unsigned>& terminalEvents() noexcept override {
    return terminalEvents_;
  }
  [[nodiscard]] unsigned takeTerminalEvents() override { return terminalEvents_.exchange(0); }
  // Counts the waits for a key; keys can be read where standard input is a
  // terminal that has the process in front.
  [[nodiscard]] bool startKeyInput(BreakKey breakKey) override;
  // The next of the typed bytes at once, however long the wait; standard
  // input is gone once they are all taken.
  [[nodiscard]] platform::TypedBytes readTypedBytes(std::span<char> buffer,
                                                    std::chrono::milliseconds wait) override;
  void endKeyInput() override {}
  void pause(std::chrono::milliseconds /*duration*/) override {}

  [[nodiscard]] platform::LocalDate today() override { return today_; }
  [[nodiscard]] std::atomic<int>& breakRequests() noexcept override { return breaks_; }

 private:
  enum class Kind : std::uint8_t { Regular, Folder, Link, NullDevice, FullDevice, Terminal, Fifo };
  using NodeId = std::uint64_t;

  struct Node {
    Kind kind = Kind::Regular;
    Permissions permissions;
    std::string bytes;       // a regular file's stored bytes; a link's target
    std::uint64_t size = 0;  // a regular file's length: zero bytes follow the stored ones
    std::vector<std::pair<std::string, NodeId>> entries;  // a folder's, in the order made
  };

  // Where a walk along a path ended.
  enum class Stop : std::uint8_t { Found, FinalMissing, Missing, NotFolder, NoSearch, Loop };
  struct Walk {
    Stop stop = Stop::Found;
    NodeId node = 0;    // Found
    NodeId parent = 0;  // Found and FinalMissing: the folder holding the last name
    std::string name;   // the last name
  };

  struct OpenFile {
    NodeId node = 0;
    bool reading = false;
    bool writing = false;
    std::uint64_t position = 0;
    bool locked = false;           // holds the write lock over the whole file
    Stream stream = Stream::None;  // a handle on a stream holds no file
  };

  Walk walk(const std::string& path, bool followFinal) const;
  static platform::IoFault openFault(const Walk& found);
  const Node& node(NodeId id) const { return nodes_.at(id); }
  Node& node(NodeId id) { return nodes_.at(id); }
  NodeId addNode(Node made);
  // The folder's entry for the name, made when missing (with missing
  // folders above it); links followed except for the last name.
  NodeId placeNode(const std::string& path, Node made);
  std::optional<NodeId> entryOf(NodeId folder, std::string_view name) const;
  platform::FileIdentity identityOf(NodeId id) const;
  platform::OpenResult opened(NodeId id, bool reading, bool writing, bool created);
  platform::OpenResult openOrCreate(const std::string& hostPath, bool reading);
  // The open file a handle holds; null for a stream's.
  OpenFile* openFile(const platform::FileHandle& file);
  // The stream a handle is on; None for a file's.
  Stream streamOf(const platform::FileHandle& handle) const;
  platform::FileHandle handOutStream(Stream stream);
  int freeDescriptor() const;
  platform::TransferResult writeTo(OpenFile* open, std::span<const char> bytes);
  void capture(std::string_view bytes);
  void listBelow(NodeId folder, const std::string& path, std::map<std::string, Entry>& into) const;

  std::map<NodeId, Node> nodes_;
  NodeId nextNode_ = 1;
  NodeId root_ = 0;
  std::string workingFolder_ = "/";
  std::optional<std::string> reportedWorkingFolder_;
  platform::FileNameConventions conventions_{.separator = '/',
                                             .longestName = 255,
                                             .longestPath = 4095,
                                             .nullDevicePath = "/dev/null",
                                             .terminalPath = "/dev/tty"};
  std::map<int, OpenFile> open_;
  std::string standardOutput_;
  std::string standardError_;
  platform::LocalDate today_{1, 15, 2025};
  std::optional<std::uint64_t> fileSizeLimit_;
  bool inputIsTerminal_ = false;
  bool outputIsTerminal_ = false;
  std::string breakMarker_;
  int breakSignal_ = 0;
  int keysAwaited_ = 0;
  std::string typed_;
  std::size_t typedTaken_ = 0;
  BreakKey breakKeyAsked_ = BreakKey::Breaks;
  std::atomic<int> breaks_{0};
  std::atomic<unsigned> terminalEvents_{0};
  bool backgroundJob_ = false;
  bool controllingTerminal_ = false;
  std::vector<std::string> outputWrites_;
  std::vector<std::string> terminalWrites_;
};

}  // namespace ages::test
