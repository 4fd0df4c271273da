#pragma once

// The chart's writes in the order they paint the screen, each handed to the
// chart file as it is formed: the erase, the row labels, the title, the
// heading, the ruler, the decade digits, the axis name, the blocks of every
// age column, the final cursor. Where the run stands at each write (its
// numbered line, and whether a break is taken before it) comes from one
// table beside the walk.

#include <cstdint>
#include <string>
#include <string_view>

#include "chart/ChartFile.h"
#include "chart/ChartLayout.h"
#include "config/AgesConfig.h"
#include "support/RunContext.h"

namespace ages {

class ChartStream {
 public:
  ChartStream(ChartFile& file, RunContext& context) noexcept : file_(file), context_(context) {}

  // Writes the whole chart. Raises on a failed cut or write-out, on a break,
  // and "Illegal function call" when a write would pass the text limit.
  void write(const ChartLayout& layout, std::string_view title, std::string_view titleColumn,
             const ColourTable& colours);

  // The number of bytes the whole chart holds, counted from the same writes
  // without handing any to the file: no break is taken and nothing is
  // raised, and the run's numbered line stays as it is.
  [[nodiscard]] std::uint64_t length(const ChartLayout& layout, std::string_view title,
                                     std::string_view titleColumn, const ColourTable& colours);

  // The points of the walk at which the run's place is decided: every write
  // of the chart, and the start and end of every age column.
  enum class Step {
    Erase,
    LabelColour,
    Label,
    TitleColour,
    Title,
    HeadingColour,
    Heading,
    RulerColour,
    Ruler,
    DecadeColour,
    Decades,
    AxisNameColour,
    AxisName,
    ColumnStart,
    Block,
    ColumnEnd,
    FinalCursor,
  };

 private:
  // Places the run at the step: enters the numbered line the step opens
  // before its break check, takes the check, and enters the line it opens
  // after it, each only where the step has it. Fixed per step, so each step
  // costs only what it does.
  template <Step step>
  void enterLinesAndCheckBreak();
  // One write: its line entered and the break checked, checked against the
  // text limit, handed to the file.
  template <Step step>
  void put(const std::string& text);
  // A colour write, then the write the colour is for.
  template <Step colourStep, Step step>
  void putColoured(const std::string& colour, const std::string& text);

  // Forms every write of the chart, in order, and hands each on: to the
  // file, or only to the count while counting_.
  void formWrites(const ChartLayout& layout, std::string_view title, std::string_view titleColumn,
                  const ColourTable& colours);
  void writeColumn(const ChartLayout& layout, int age, const std::string& colour);
  void formBlock(int row, int age, const std::string& colour);

  ChartFile& file_;
  RunContext& context_;
  std::string text_;    // the write being formed, reused
  std::string colour_;  // the colour write being formed, reused
  BlockWrites block_;   // the writes of a block on the current row
  bool counting_ = false;
  std::uint64_t counted_ = 0;  // bytes of the writes counted so far
};

}  // namespace ages
