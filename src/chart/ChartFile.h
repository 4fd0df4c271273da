#pragma once

// How the chart's bytes reach the chart file: every write goes into a
// 512-byte buffer, which goes out when it is full and another byte arrives;
// an existing file keeps its old contents until the first write-out (or the
// close), which cuts it first; a character device takes every write at once
// and is never cut. A failed cut or write-out ends the writing for good, and
// so does a break that ends a device's write while its reader takes nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/FileHandle.h"
#include "platform/Outcomes.h"
#include "platform/System.h"

namespace ages {

// The three writes of a block on one row, formed once per row and copied
// once per block: the intensity, the colour, the position with the block.
struct BlockWrites {
  // A block's writes fit this many bytes; they are moved as one fixed-size
  // copy, into slack behind the buffer, and only their own length counts.
  static constexpr std::size_t CopySize = 32;

  std::string bytes;           // the three writes, one after the other
  std::size_t colourAt = 0;    // where the colour write starts
  std::size_t positionAt = 0;  // where the position write starts
  std::array<char, CopySize> padded{};

  // Takes the formed bytes into the fixed-size copy.
  void seal() noexcept {
    if (bytes.size() <= CopySize) {
      std::memcpy(padded.data(), bytes.data(), bytes.size());
    }
  }
};

class ChartFile {
 public:
  static constexpr std::size_t BufferSize = 512;

  enum class State {
    Closed,      // never opened, or closed
    PendingCut,  // an existing file still holding its old contents
    Cut,         // holds only the new chart's bytes: cut, or created empty by the opening
    Device,      // a character device: each write goes out as formed, nothing is cut
    BrokenOff,   // a device whose write a break ended: nothing more is sent to it
    Failed,      // a cut or write-out failed: open until the end step, never written again
  };
  enum class RunOutcome { Complete, Failed };

  ChartFile() = default;
  ChartFile(const ChartFile&) = delete;
  ChartFile& operator=(const ChartFile&) = delete;

  // Takes the opened file, found at the full path, in the given state
  // (PendingCut, Cut or Device).
  void start(platform::System& system, platform::FileHandle file, std::string fullPath,
             State state);

  [[nodiscard]] State state() const noexcept { return state_; }
  [[nodiscard]] bool isOpen() const noexcept { return state_ != State::Closed; }
  // Whether another write may still go to the file.
  [[nodiscard]] bool takesWrites() const noexcept {
    return state_ == State::PendingCut || state_ == State::Cut || state_ == State::Device;
  }

  // The length of the whole chart, known before its first write: the cut
  // of an existing file goes ahead only when the file can take that many
  // bytes, so that a chart that cannot fit leaves the old one whole.
  void expectLength(std::uint64_t length) noexcept { expectedLength_ = length; }

  // One write of the chart, exactly as formed. Raises when a cut or
  // write-out it causes fails.
  void put(std::string_view bytes) {
    if (!streams() && bytes.size() <= BufferSize - used_) [[likely]] {
      std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    putSlowly(bytes);
  }

  // The three writes of a block, `count` times, with beforeEach() called
  // before every block.
  template <typename BeforeEach>
  void putBlocks(const BlockWrites& block, std::uint64_t count, BeforeEach beforeEach) {
    const std::size_t length = block.bytes.size();
    const bool copied = !streams() && length <= BlockWrites::CopySize;
    for (std::uint64_t i = 0; i < count; ++i) {
      beforeEach();
      if (copied && length <= BufferSize - used_) [[likely]] {
        std::memcpy(buffer_.data() + used_, block.padded.data(), BlockWrites::CopySize);
        used_ += length;
      } else {
        putBlockSlowly(block);
      }
    }
  }

  // Ends the file. After a complete run: the pending cut, the rest of the
  // buffer, the close. After a failed or interrupted run an existing file
  // that has not been cut yet is closed as it was (no cut, no write);
  // otherwise the rest of the buffer is written, unless a write-out already
  // failed. Raises when the final cut or write-out fails, or the close
  // reports a lost write.
  void close(RunOutcome outcome);

 private:
  // Whether each write goes to a device as it is formed, or is dropped
  // there after a break: nothing of it is buffered.
  [[nodiscard]] bool streams() const noexcept {
    return state_ == State::Device || state_ == State::BrokenOff;
  }
  void putSlowly(std::string_view bytes);
  void putBlockSlowly(const BlockWrites& block);
  void sendToDevice(std::string_view bytes);
  // When a write-out or cut happens: while the chart is written, or at the
  // close, where any failure closes the file at once.
  enum class WrittenWhile { Writing, Closing };
  // Sends the buffer to the file, performing the pending cut first.
  void writeOut(WrittenWhile during);
  void cutIfPending(WrittenWhile during);
  // Ends the writing after a refused or short write-out or cut.
  [[noreturn]] void failWrite(platform::IoFault fault, int errorCode, WrittenWhile during);
  platform::IoFault closeNow() noexcept;

  platform::System* system_ = nullptr;
  platform::FileHandle file_;
  std::string fullPath_;  // for the report of a failure
  State state_ = State::Closed;
  std::size_t used_ = 0;
  std::uint64_t expectedLength_ = 0;  // 0 until the chart's length is known
  std::array<char, BufferSize + BlockWrites::CopySize> buffer_{};
};

}  // namespace ages
