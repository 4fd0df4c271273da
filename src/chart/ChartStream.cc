/*
 * Paints the chart as a fixed sequence of small writes: the erase, the labels and other texts, the
 * bars age by age, the final cursor. One walk through that sequence serves two uses, chosen by
 * counting_: length() only adds up sizes, while write() also enters the run's lines, takes breaks
 * and hands the bytes to the chart file. Because both take the same path, the counted length is
 * that of a complete write with the same arguments. The text, colour and block buffers are reused,
 * so each is formed anew before its write.
 */
#include "chart/ChartStream.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "chart/BlockPositions.h"
#include "chart/ChartEscapes.h"
#include "support/RunError.h"
#include "support/TextLimit.h"

namespace ages {

namespace {

using Step = ChartStream::Step;

constexpr char BlockByte = '\xb2';

// The bars take slots 1 to 5 by age; the fixed texts use the slots from 6 on.
constexpr int RowLabelSlot = 8;
constexpr int TitleSlot = 6;
constexpr int HeadingSlot = 7;
constexpr int RulerSlot = 9;
constexpr int DecadeSlot = 10;
constexpr int AxisNameSlot = 11;

constexpr std::uint32_t TitleRow = 1;
constexpr std::uint32_t HeadingRow = 2;
constexpr std::uint32_t RulerRow = 21;
constexpr std::uint32_t DecadeRow = 22;
constexpr std::uint32_t FinalRow = 23;
constexpr std::uint32_t AxisNameColumn = 72;

// Where the run stands at a step: the numbered line it enters before the
// break check, whether a break is taken, and the line it enters after it.
struct StepPlace {
  std::optional<NumberedLine> lineBefore;
  bool breakCheck = false;
  std::optional<NumberedLine> lineAfter;
};

constexpr StepPlace placeOf(Step step) noexcept {
  constexpr StepPlace BreakChecked{{}, true, {}};
  switch (step) {
    // The chart begins in the layout's line, with no break check before the
    // erase.
    case Step::Erase:
      return {NumberedLine::Layout, false, {}};
    // A label's value text was formed with the layout; its padding and its
    // two writes belong to the chart's line, entered after the check.
    case Step::LabelColour:
      return {{}, true, NumberedLine::Chart};
    case Step::Label:
    case Step::TitleColour:
    case Step::Title:
    case Step::HeadingColour:
    case Step::Heading:
    case Step::RulerColour:
    case Step::Ruler:
    case Step::DecadeColour:
    case Step::Decades:
    case Step::AxisNameColour:
    case Step::AxisName:
      return BreakChecked;
    case Step::ColumnStart:
      return {NumberedLine::Chart, true, {}};
    // A break is taken before every block, never between its three writes.
    case Step::Block:
      return BreakChecked;
    // The step from one age column to the next.
    case Step::ColumnEnd:
      return {NumberedLine::Closing, true, {}};
    // The final cursor follows the last column's step with no check.
    case Step::FinalCursor:
      return {};
  }
  return BreakChecked;
}

}  // namespace

template <Step step>
void ChartStream::enterLinesAndCheckBreak() {
  // The place is a compile-time constant, so the call made before every block comes down to the
  // break check alone.
  constexpr StepPlace Place = placeOf(step);
  if constexpr (Place.lineBefore.has_value()) {
    context_.enterLine(*Place.lineBefore);
  }
  if constexpr (Place.breakCheck) {
    context_.checkBreak();
  }
  if constexpr (Place.lineAfter.has_value()) {
    context_.enterLine(*Place.lineAfter);
  }
}

template <Step step>
void ChartStream::put(const std::string& text) {
  // Counting leaves the run's state alone: no line is entered, no break is taken and the length
  // limit is not applied.
  if (counting_) {
    counted_ += text.size();
    return;
  }
  // This comes before the length test, so a pending break is taken ahead of the error below.
  enterLinesAndCheckBreak<step>();
  // Nothing of a write that cannot be formed is buffered.
  if (text.size() > TextLimit) {
    RunError::raise(ErrorNumber::IllegalFunctionCall, FailureSite::ChartWriteTooLong,
                    {"the chart's title write would pass 32767 bytes", {}});
  }
  file_.put(text);
}

template <Step colourStep, Step step>
void ChartStream::putColoured(const std::string& colour, const std::string& text) {
  // The colour needs its own buffer: the text passed in is text_ itself, which must stay intact
  // until the second write.
  colour_.clear();
  Escape::appendRendition(colour_, colour);
  put<colourStep>(colour_);
  put<step>(text);
}

void ChartStream::write(const ChartLayout& layout, std::string_view title,
                        std::string_view titleColumn, const ColourTable& colours) {
  counting_ = false;
  formWrites(layout, title, titleColumn, colours);
}

std::uint64_t ChartStream::length(const ChartLayout& layout, std::string_view title,
                                  std::string_view titleColumn, const ColourTable& colours) {
  counting_ = true;
  counted_ = 0;
  formWrites(layout, title, titleColumn, colours);
  counting_ = false;
  return counted_;
}

void ChartStream::formWrites(const ChartLayout& layout, std::string_view title,
                             std::string_view titleColumn, const ColourTable& colours) {
  text_.clear();
  Escape::appendErase(text_);
  Escape::appendLineEnd(text_);
  put<Step::Erase>(text_);

  for (int k = 1; k <= ChartLayout::LabelCount; ++k) {
    text_.clear();
    // Label k stands on the row of block k × scale: at a scale of 3, label 2 reads 6 and goes to
    // row 19, where block 6 is drawn.
    Escape::appendCursor(text_, static_cast<std::uint32_t>(BlockPositions::BaseRow - k), 1);
    text_ += layout.rowLabel(k);
    putColoured<Step::LabelColour, Step::Label>(colours.slot(RowLabelSlot), text_);
  }

  text_.clear();
  Escape::appendCursor(text_, TitleRow, titleColumn);
  text_ += title;
  putColoured<Step::TitleColour, Step::Title>(colours.slot(TitleSlot), text_);

  text_.clear();
  Escape::appendCursor(text_, HeadingRow, 1);
  text_ += " # of Users";
  Escape::appendLineEnd(text_);
  putColoured<Step::HeadingColour, Step::Heading>(colours.slot(HeadingSlot), text_);

  text_.clear();
  Escape::appendCursor(text_, RulerRow, 1);
  text_ += layout.rulerText();
  putColoured<Step::RulerColour, Step::Ruler>(colours.slot(RulerSlot), text_);

  text_.clear();
  Escape::appendCursor(text_, DecadeRow, 1);
  text_ += layout.decadeText();
  putColoured<Step::DecadeColour, Step::Decades>(colours.slot(DecadeSlot), text_);

  text_.clear();
  Escape::appendCursor(text_, RulerRow, AxisNameColumn);
  text_ += "Age";
  putColoured<Step::AxisNameColour, Step::AxisName>(colours.slot(AxisNameSlot), text_);

  // The bars come after the texts and can paint over them: steps 19 and 20 reach the heading and
  // title rows, and at a scale above 100 the first block falls on the ruler's row 21.
  for (int age = ChartLayout::FirstAge; age <= ChartLayout::LastAge; ++age) {
    if (counting_) {
      writeColumn(layout, age, colours.slot(ChartLayout::barSlot(age)));
      continue;
    }
    enterLinesAndCheckBreak<Step::ColumnStart>();
    writeColumn(layout, age, colours.slot(ChartLayout::barSlot(age)));
    enterLinesAndCheckBreak<Step::ColumnEnd>();
  }

  text_.clear();
  Escape::appendCursor(text_, FinalRow, 1);
  Escape::appendLineEnd(text_);
  put<Step::FinalCursor>(text_);
}

void ChartStream::writeColumn(const ChartLayout& layout, int age, const std::string& colour) {
  const std::uint32_t count = layout.columnCount(age);
  const std::uint32_t scale = layout.scale();
  // Kept in 64 bits so that last + 1 cannot wrap to 0, and the loop still ends, when the count is
  // the largest 32-bit value.
  std::uint64_t block = 1;
  // At scale 2 a count of 5 puts blocks 1 and 2 on row 20, 3 and 4 on row 19, and 5 alone on row
  // 18, whose last block, 6, is limited to the count. A count of 0 writes nothing.
  while (block <= count) {
    // Every block of one row is written the same way; form those bytes once.
    formBlock(layout.blockRow(static_cast<std::uint32_t>(block)), age, colour);
    const std::uint64_t last =
        std::min<std::uint64_t>(count, BlockPositions::lastBlockOfRow(block, scale));
    if (counting_) {
      counted_ += block_.bytes.size() * (last - block + 1);
    } else {
      file_.putBlocks(block_, last - block + 1, [this] { enterLinesAndCheckBreak<Step::Block>(); });
    }
    block = last + 1;
  }
}

void ChartStream::formBlock(int row, int age, const std::string& colour) {
  std::string& bytes = block_.bytes;
  bytes.clear();
  if (ChartLayout::isBrightRow(row)) {
    Escape::appendRendition(bytes, Escape::Bright);
    Escape::appendLineEnd(bytes);
  } else {
    Escape::appendRendition(bytes, Escape::Normal);
  }
  // The two offsets let a device receive the three writes separately. On a bright row from 10 to
  // 20, with a two-character colour and a two-digit age, they are 6 and 11, and the block takes 20
  // bytes, within CopySize.
  block_.colourAt = bytes.size();
  Escape::appendRendition(bytes, colour);
  block_.positionAt = bytes.size();
  Escape::appendCursor(bytes, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(age));
  bytes += BlockByte;
  // Sealing comes last, because the fixed-size copy used for buffered blocks takes the bytes as
  // they stand now.
  block_.seal();
}

}  // namespace ages
