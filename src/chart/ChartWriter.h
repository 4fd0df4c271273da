#pragma once

// The chart file: opened before the scan, written once through a 512-byte
// buffer after it, closed in the end step of every run. An existing file
// keeps its old contents until the first write-out, which cuts it first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chart/ChartLayout.h"
#include "config/AgesConfig.h"
#include "platform/System.h"
#include "support/RunContext.h"

namespace ages {

// The file the chart must never be: the user base, when it is open.
struct RefusedFile {
  bool isOpen = false;
  platform::FileIdentity identity;
  std::string fullPathKey;  // the absolute path with ASCII case folded
};

class ChartWriter {
 public:
  static constexpr std::size_t BufferSize = 512;

  ChartWriter() = default;
  ChartWriter(const ChartWriter&) = delete;
  ChartWriter& operator=(const ChartWriter&) = delete;

  // Opens or creates the chart file without writing. Raises "Bad file name
  // or number" for an empty path, "File already open" when it names the
  // refused file while that is open (by path, case ignored, or by
  // identity), and the file errors.
  void open(platform::System& system, std::string_view chartPath, const RefusedFile& refused);

  bool isOpen() const noexcept { return file_.isOpen(); }

  // Forms the whole chart stream into the buffer, writing it out whenever it
  // is full and another byte arrives; the first write-out cuts an existing
  // file first. Moves the run through numbered lines 200, 220 and 400 and
  // checks for a break before every write. Raises on a failed cut or
  // write-out, and "Illegal function call" when the title's write would pass
  // the text limit.
  void writeChart(RunContext& context, const ChartLayout& layout, std::string_view title,
                  std::string_view titleColumn, const ColourTable& colours);

  // Ends the file. After a complete run: the pending cut, the rest of the
  // buffer, the close. After a failed or interrupted run an existing file
  // that has not been cut yet is closed as it was (no cut, no write);
  // otherwise the rest of the buffer is written, unless a write-out already
  // failed. Raises when the final write-out fails.
  enum class RunOutcome { Complete, Failed };
  void close(RunOutcome outcome);

 private:
  // One write of the chart stream, exactly as formed: into the buffer, or
  // straight to a device.
  void put(std::string_view bytes);
  void putSpilling(std::string_view bytes);
  // Sends the buffer to the file, performing the pending cut first.
  void writeOut();
  void cutIfPending();
  void sendToDevice(std::string_view bytes);
  // Ends the writing after a refused or short write-out or cut.
  [[noreturn]] void failWrite(platform::IoFault fault);
  platform::IoFault closeNow() noexcept;

  void formColumn(RunContext& context, const ChartLayout& layout, int age,
                  const std::string& colour);
  void formBlock(int row, int age, const std::string& colour);
  void putBlocks(RunContext& context, std::uint64_t count);

  // A block's three writes are copied as one fixed-size move when they fit
  // this slack behind the buffer's 512 bytes; only their own length counts.
  static constexpr std::size_t BlockCopy = 32;

  platform::System* system_ = nullptr;
  platform::FileHandle file_;
  bool device_ = false;       // a character device: unbuffered, never cut
  bool pendingCut_ = false;   // an existing file still holding its old contents
  bool writeFailed_ = false;  // nothing more is ever written to the file
  bool closing_ = false;      // inside close(): a failure closes the file at once
  std::size_t used_ = 0;
  std::array<char, BufferSize + BlockCopy> buffer_{};
  std::string text_;  // the write being formed, reused
  // The three writes of a block on the current row, formed once per row.
  std::string block_;
  std::size_t blockColourAt_ = 0;
  std::size_t blockPositionAt_ = 0;
  std::array<char, BlockCopy> blockCopy_{};
};

}  // namespace ages
