#include "chart/ChartWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "chart/ChartForms.h"
#include "platform/Paths.h"
#include "support/FileErrors.h"
#include "support/NumText.h"
#include "support/RunError.h"

namespace ages {

namespace {

using platform::IoFault;

// The longest text the system can form; a longer write cannot be formed.
constexpr std::size_t TextLimit = 32767;

constexpr std::string_view ClearScreen = "\x1b[2J\r\n";
constexpr std::string_view Bright = "\x1b[1m\r\n";
constexpr std::string_view Normal = "\x1b[0m";
constexpr std::string_view FinalCursor = "\x1b[23;1H\r\n";
constexpr char BlockByte = '\xb2';

constexpr int RowLabelSlot = 8;
constexpr int TitleSlot = 6;
constexpr int HeadingSlot = 7;
constexpr int RulerSlot = 9;
constexpr int DecadeSlot = 10;
constexpr int AxisNameSlot = 11;

void appendColour(std::string& text, const std::string& entry) {
  text += "\x1b[";
  text += entry;
  text += 'm';
}

}  // namespace

void ChartWriter::open(platform::System& system, std::string_view chartPath,
                       const RefusedFile& refused) {
  if (chartPath.empty()) {
    RunError::raise(ErrorNumber::BadFileNameOrNumber);
  }
  const platform::ResolvedPath path = platform::resolvePathText(system, chartPath);
  if (path.problem == platform::PathProblem::BadName) {
    RunError::raise(ErrorNumber::BadFileName);
  }
  if (path.problem == platform::PathProblem::NoSuchDrive) {
    RunError::raise(ErrorNumber::DeviceUnavailable);
  }
  if (path.problem == platform::PathProblem::Unlisted) {
    RunError::raise(errorForFault(FileStep::Open, path.listingFault));
  }
  const bool checkRefused = refused.isOpen;
  // The same path, letter case ignored, is refused before anything is opened
  // or created.
  if (checkRefused && path.fullKey == refused.fullPathKey) {
    RunError::raise(ErrorNumber::FileAlreadyOpen);
  }
  // So is a link or another spelling of it that already exists, whether or
  // not this user may write to it.
  if (checkRefused) {
    if (const std::optional<platform::FileIdentity> existing = system.identityOfPath(path.hostPath);
        existing && *existing == refused.identity) {
      RunError::raise(ErrorNumber::FileAlreadyOpen);
    }
  }
  platform::OpenResult opened = system.openOrCreateForWriting(path.hostPath);
  if (opened.fault != IoFault::None) {
    RunError::raise(errorForFault(FileStep::Open, opened.fault));
  }
  // Checked again on the open file, which is what would be cut: the user
  // base must never be.
  if (checkRefused && opened.identity == refused.identity) {
    (void)opened.file.close();
    RunError::raise(ErrorNumber::FileAlreadyOpen);
  }
  system_ = &system;
  file_ = std::move(opened.file);
  device_ = path.device != platform::DeviceName::None || opened.isCharacterDevice;
  pendingCut_ = !device_ && !opened.created;
  writeFailed_ = false;
  closing_ = false;
  used_ = 0;
}

void ChartWriter::writeChart(RunContext& context, const ChartLayout& layout, std::string_view title,
                             std::string_view titleColumn, const ColourTable& colours) {
  if (!isOpen() || writeFailed_) {
    return;
  }

  context.enterLine(NumberedLine::Layout);
  put(ClearScreen);

  for (int k = 1; k <= ChartLayout::LabelCount; ++k) {
    context.checkBreak();
    // The label's value text was formed with the layout, in line 200; its
    // padding and its two writes belong to line 220.
    context.enterLine(NumberedLine::Chart);
    text_.clear();
    appendColour(text_, colours.slot(RowLabelSlot));
    put(text_);
    context.checkBreak();
    text_ = "\x1b[";
    text_ += NumText::bareText(static_cast<float>(21 - k));
    text_ += ";1H";
    text_ += layout.rowLabel(k);
    put(text_);
  }

  context.checkBreak();
  text_.clear();
  appendColour(text_, colours.slot(TitleSlot));
  put(text_);

  context.checkBreak();
  if (4 + titleColumn.size() + 1 + title.size() > TextLimit) {
    RunError::raise(ErrorNumber::IllegalFunctionCall);
  }
  text_ = "\x1b[1;";
  text_ += titleColumn;
  text_ += 'H';
  text_ += title;
  put(text_);

  const struct {
    int slot;
    std::string_view start;
    const std::string* text;
    std::string_view end;
  } fixedItems[] = {
      {HeadingSlot, "\x1b[2;1H # of Users", nullptr, "\r\n"},
      {RulerSlot, "\x1b[21;1H", &layout.rulerText(), ""},
      {DecadeSlot, "\x1b[22;1H", &layout.decadeText(), ""},
      {AxisNameSlot, "\x1b[21;72HAge", nullptr, ""},
  };
  for (const auto& item : fixedItems) {
    context.checkBreak();
    text_.clear();
    appendColour(text_, colours.slot(item.slot));
    put(text_);
    context.checkBreak();
    text_ = item.start;
    if (item.text != nullptr) {
      text_ += *item.text;
    }
    text_ += item.end;
    put(text_);
  }

  for (int age = ChartLayout::FirstAge; age <= ChartLayout::LastAge; ++age) {
    context.enterLine(NumberedLine::Chart);
    context.checkBreak();
    formColumn(context, layout, age, colours.slot(ChartLayout::barSlot(age)));
    // The step from one age column to the next.
    context.enterLine(NumberedLine::Closing);
    context.checkBreak();
  }

  put(FinalCursor);
}

void ChartWriter::formColumn(RunContext& context, const ChartLayout& layout, int age,
                             const std::string& colour) {
  const std::uint32_t count = layout.columnCount(age);
  const std::uint32_t scale = layout.scale();
  std::uint64_t block = 1;
  while (block <= count) {
    // Every block of one row is written the same way; form those bytes once.
    formBlock(layout.blockRow(static_cast<std::uint32_t>(block)), age, colour);
    const std::uint64_t last =
        std::min<std::uint64_t>(count, ChartForms::lastBlockOfRow(block, scale));
    putBlocks(context, last - block + 1);
    block = last + 1;
  }
}

void ChartWriter::formBlock(int row, int age, const std::string& colour) {
  block_.clear();
  block_ += ChartLayout::isBrightRow(row) ? Bright : Normal;
  blockColourAt_ = block_.size();
  appendColour(block_, colour);
  blockPositionAt_ = block_.size();
  char position[24];
  std::size_t length = 0;
  position[length++] = '\x1b';
  position[length++] = '[';
  length += ChartForms::putWholeNumber(static_cast<std::uint32_t>(row), position + length);
  position[length++] = ';';
  length += ChartForms::putWholeNumber(static_cast<std::uint32_t>(age), position + length);
  position[length++] = 'H';
  position[length++] = BlockByte;
  block_.append(position, length);
  if (block_.size() <= BlockCopy) {
    std::memcpy(blockCopy_.data(), block_.data(), block_.size());
  }
}

// Writes `count` blocks of the formed row, each as its three writes, with a
// break check before every block.
void ChartWriter::putBlocks(RunContext& context, std::uint64_t count) {
  const std::string_view bytes = block_;
  if (device_) {
    // A device receives each of the three writes as it is formed.
    for (std::uint64_t i = 0; i < count; ++i) {
      context.checkBreak();
      put(bytes.substr(0, blockColourAt_));
      put(bytes.substr(blockColourAt_, blockPositionAt_ - blockColourAt_));
      put(bytes.substr(blockPositionAt_));
    }
    return;
  }
  const std::size_t length = bytes.size();
  const bool fixedCopy = length <= BlockCopy;
  for (std::uint64_t i = 0; i < count; ++i) {
    context.checkBreak();
    if (fixedCopy && length <= BufferSize - used_) [[likely]] {
      std::memcpy(buffer_.data() + used_, blockCopy_.data(), BlockCopy);
      used_ += length;
    } else {
      put(bytes);
    }
  }
}

void ChartWriter::put(std::string_view bytes) {
  if (device_) {
    sendToDevice(bytes);
    return;
  }
  if (bytes.size() <= BufferSize - used_) [[likely]] {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  putSpilling(bytes);
}

void ChartWriter::putSpilling(std::string_view bytes) {
  while (!bytes.empty()) {
    // A full buffer goes out only when another byte arrives.
    if (used_ == BufferSize) {
      writeOut();
    }
    const std::size_t part = std::min(bytes.size(), BufferSize - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), part);
    used_ += part;
    bytes.remove_prefix(part);
  }
}

void ChartWriter::writeOut() {
  cutIfPending();
  const platform::TransferResult result =
      system_->writeAll(file_, std::span<const char>(buffer_.data(), used_));
  // The bytes that were not stored are dropped, never offered again.
  used_ = 0;
  if (result.fault != IoFault::None) {
    failWrite(result.fault);
  }
}

void ChartWriter::cutIfPending() {
  if (!pendingCut_) {
    return;
  }
  const IoFault fault = system_->cutToEmpty(file_);
  if (fault != IoFault::None) {
    // The flag stays set: nothing new may ever go over the uncut contents.
    failWrite(fault);
  }
  pendingCut_ = false;
}

void ChartWriter::sendToDevice(std::string_view bytes) {
  const platform::TransferResult result =
      system_->writeAll(file_, std::span<const char>(bytes.data(), bytes.size()));
  if (result.fault != IoFault::None) {
    failWrite(result.fault);
  }
}

void ChartWriter::failWrite(IoFault fault) {
  writeFailed_ = true;
  used_ = 0;
  // After a short write the file is closed at once, as after any failure of
  // the close's own write-out; a refused file stays open until the end step.
  const bool full = fault == IoFault::NoSpace || fault == IoFault::TooLarge;
  if (full || closing_) {
    closeNow();
  }
  RunError::raise(device_ ? ErrorNumber::DeviceIoError : errorForFault(FileStep::WriteOut, fault));
}

void ChartWriter::close(RunOutcome outcome) {
  if (!file_.isOpen()) {
    return;
  }
  closing_ = true;
  // A failed or interrupted run leaves an existing chart as it was while
  // nothing of the new chart has gone out: no cut, no write.
  const bool leaveUntouched = outcome == RunOutcome::Failed && pendingCut_;
  if (!leaveUntouched && !writeFailed_ && !device_) {
    cutIfPending();
    if (used_ > 0) {
      writeOut();
    }
  }
  const IoFault fault = closeNow();
  if (fault != IoFault::None && !writeFailed_ && !leaveUntouched) {
    // The system may report a lost write only at the close.
    writeFailed_ = true;
    RunError::raise(device_ ? ErrorNumber::DeviceIoError
                            : errorForFault(FileStep::WriteOut, fault));
  }
}

IoFault ChartWriter::closeNow() noexcept {
  return file_.close();
}

}  // namespace ages
