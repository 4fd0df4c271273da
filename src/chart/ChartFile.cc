#include "chart/ChartFile.h"

#include <algorithm>
#include <span>
#include <utility>

#include "support/BreakWaits.h"
#include "support/FileErrors.h"
#include "support/RunError.h"

namespace ages {

using platform::IoFault;

void ChartFile::start(platform::System& system, platform::FileHandle file, std::string fullPath,
                      State state) {
  system_ = &system;
  file_ = std::move(file);
  fullPath_ = std::move(fullPath);
  state_ = state;
  used_ = 0;
  expectedLength_ = 0;
}

void ChartFile::putSlowly(std::string_view bytes) {
  if (streams()) {
    sendToDevice(bytes);
    return;
  }
  while (!bytes.empty()) {
    // A full buffer goes out only when another byte arrives.
    if (used_ == BufferSize) {
      writeOut(WrittenWhile::Writing);
    }
    const std::size_t part = std::min(bytes.size(), BufferSize - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), part);
    used_ += part;
    bytes.remove_prefix(part);
  }
}

void ChartFile::putBlockSlowly(const BlockWrites& block) {
  const std::string_view bytes = block.bytes;
  if (streams()) {
    // A device receives each of the three writes as it is formed.
    sendToDevice(bytes.substr(0, block.colourAt));
    sendToDevice(bytes.substr(block.colourAt, block.positionAt - block.colourAt));
    sendToDevice(bytes.substr(block.positionAt));
    return;
  }
  putSlowly(bytes);
}

void ChartFile::sendToDevice(std::string_view bytes) {
  if (state_ == State::BrokenOff) {
    return;
  }
  const platform::TransferResult result =
      system_->writeAll(file_, std::span<const char>(bytes), WaitForChartReaderAfterBreak);
  if (result.endedByBreak) {
    // The device's reader took nothing more once a break had come: the rest
    // of this write is dropped, and nothing after it is sent, so the device
    // never receives a chart with a gap in it. The run ends by that break
    // at its next check.
    state_ = State::BrokenOff;
    return;
  }
  if (result.fault != IoFault::None) {
    failWrite(result.fault, result.errorCode, WrittenWhile::Writing);
  }
}

void ChartFile::writeOut(WrittenWhile during) {
  cutIfPending(during);
  const auto result =
      system_->writeAll(file_, std::span(buffer_.data(), used_), WaitForChartReaderAfterBreak);
  // The bytes that were not stored are dropped, never offered again.
  used_ = 0;
  if (result.fault != IoFault::None) {
    failWrite(result.fault, result.errorCode, during);
  }
}

void ChartFile::cutIfPending(WrittenWhile during) {
  if (state_ != State::PendingCut) {
    return;
  }
  // A chart that cannot fit ends as a full disk does at this write-out, but
  // before the cut, so the old chart stays whole instead of being replaced
  // by the part that fits. The question is asked of the system beforehand
  // (the file-size limit, the free blocks with those the cut frees) rather
  // than answered by a reservation, because a reservation beyond the end of
  // the old file does not outlive the cut to length 0; the room is set
  // aside right after the cut instead. Where the system cannot tell, and
  // when the disk fills after the question, the writes end as they always
  // did.
  if (expectedLength_ > 0) {
    const platform::RoomAnswer room = system_->roomAfterCut(file_, expectedLength_);
    if (room.fault != IoFault::None) {
      failWrite(room.fault, room.errorCode, during);
    }
  }
  const IoFault fault = system_->cutToEmpty(file_);
  if (fault != IoFault::None) {
    // Failed, never written again: nothing new may go over the uncut contents.
    failWrite(fault, 0, during);
  }
  state_ = State::Cut;
  if (expectedLength_ > 0) {
    system_->reserveRoom(file_, expectedLength_);
  }
}

void ChartFile::failWrite(IoFault fault, int errorCode, WrittenWhile during) {
  const bool device = state_ == State::Device;
  state_ = State::Failed;
  used_ = 0;
  // After a short write the file is closed at once, as after any failure of
  // the close's own write-out; a refused file stays open until the end step.
  const bool full = fault == IoFault::NoSpace || fault == IoFault::TooLarge;
  if (full || during == WrittenWhile::Closing) {
    (void)closeNow();
  }
  RunError::raise(device ? ErrorNumber::DeviceIoError : errorForFault(FileStep::WriteOut, fault),
                  FailureSite::ChartWriteOutFailed, fileDetail(fullPath_, fault, errorCode));
}

void ChartFile::close(RunOutcome outcome) {
  if (state_ == State::Closed) {
    return;
  }
  // After a failed or interrupted run an uncut chart stays as it was: no cut, no write.
  const bool leaveUntouched = outcome == RunOutcome::Failed && state_ == State::PendingCut;
  if (!leaveUntouched && (state_ == State::PendingCut || state_ == State::Cut)) {
    cutIfPending(WrittenWhile::Closing);
    if (used_ > 0) {
      writeOut(WrittenWhile::Closing);
    }
  }
  const State before = state_;
  const IoFault fault = closeNow();
  if (fault != IoFault::None && before != State::Failed && !leaveUntouched) {
    // The system may report a lost write only at the close.
    const bool device = before == State::Device || before == State::BrokenOff;
    RunError::raise(device ? ErrorNumber::DeviceIoError : errorForFault(FileStep::WriteOut, fault),
                    FailureSite::ChartCloseFailed, fileDetail(fullPath_, fault, 0));
  }
}

IoFault ChartFile::closeNow() noexcept {
  state_ = State::Closed;
  used_ = 0;
  return file_.close();
}

}  // namespace ages
