// The screen on a terminal smaller than its 80 × 25 model: only the cells
// the terminal has are sent, no write wraps at its margin or scrolls it,
// and a terminal made larger is painted whole from the model.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "harness/ControlSequence.h"
#include "harness/MemorySystem.h"
#include "run/ConsoleScreen.h"

namespace ages {
namespace {

// A terminal of any size that understands the sequences a screen may send
// (printable bytes, CR, LF, cursor position, erase display, scrolling
// region). A byte that would wrap at the margin, and a line feed that
// would scroll, are recorded as faults, as is any sequence it does not
// know.
class SizedTerminal {
 public:
  SizedTerminal(int rows, int columns) { resize(rows, columns); }

  // Keeps what fits, as a terminal made larger or smaller does.
  void resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    cells_.resize(static_cast<std::size_t>(rows));
    for (std::string& row : cells_) {
      row.resize(static_cast<std::size_t>(columns), '#');
    }
    row_ = std::min(row_, rows_);
    column_ = std::min(column_, columns_);
    bottom_ = rows_;
    top_ = 1;
  }

  void feed(std::string_view bytes) {
    for (const char byte : bytes) {
      take(byte);
    }
  }

  char cell(int row, int column) const {
    return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
  int row() const { return row_; }
  int column() const { return column_; }
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  void take(char byte) {
    if (escape_) {
      escape_ = false;
      if (byte == '[') {
        csi_ = true;
        params_.clear();
      } else {
        faults_.push_back("ESC " + std::string(1, byte));
      }
      return;
    }
    if (csi_) {
      if ((byte >= '0' && byte <= '9') || byte == ';') {
        params_ += byte;
        return;
      }
      csi_ = false;
      perform(byte);
      return;
    }
    if (byte == 27) {
      escape_ = true;
    } else if (byte == '\r') {
      column_ = 1;
      wrapPending_ = false;
    } else if (byte == '\n') {
      lineFeed();
    } else if (static_cast<unsigned char>(byte) >= 32) {
      print(byte);
    } else {
      faults_.push_back("control byte " + std::to_string(byte));
    }
  }

  void perform(char final) {
    const std::vector<int> values = test::sequenceNumbers(params_);
    wrapPending_ = false;
    if (final == 'H') {
      row_ = std::clamp(test::sequenceNumberOr(values, 0, 1), 1, rows_);
      column_ = std::clamp(test::sequenceNumberOr(values, 1, 1), 1, columns_);
    } else if (final == 'J' && values[0] == 2) {
      for (std::string& row : cells_) {
        row.assign(row.size(), ' ');
      }
    } else if (final == 'r') {
      top_ = test::sequenceNumberOr(values, 0, 1);
      bottom_ = std::min(test::sequenceNumberOr(values, 1, rows_), rows_);
      row_ = 1;
      column_ = 1;
    } else {
      faults_.push_back("CSI " + params_ + final);
    }
  }

  void print(char byte) {
    if (wrapPending_) {
      faults_.push_back("wrap before '" + std::string(1, byte) + "'");
      column_ = 1;
      lineFeed();
    }
    cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = byte;
    if (column_ == columns_) {
      wrapPending_ = true;
    } else {
      ++column_;
    }
  }

  void lineFeed() {
    wrapPending_ = false;
    if (row_ == bottom_) {
      if (bottom_ - top_ + 1 < rows_ || rows_ >= ConsoleScreen::WindowRows) {
        // A region of the model's text window moves as the model does.
        for (int row = top_; row < bottom_; ++row) {
          cells_[static_cast<std::size_t>(row - 1)] = cells_[static_cast<std::size_t>(row)];
        }
        cells_[static_cast<std::size_t>(bottom_ - 1)].assign(static_cast<std::size_t>(columns_),
                                                             ' ');
        return;
      }
      faults_.push_back("scroll of the whole terminal");
      return;
    }
    if (row_ < rows_) {
      ++row_;
    }
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<std::string> cells_;
  int row_ = 1;
  int column_ = 1;
  bool wrapPending_ = false;
  bool escape_ = false;
  bool csi_ = false;
  std::string params_;
  int top_ = 1;
  int bottom_ = 0;
  std::vector<std::string> faults_;
};

struct Size {
  int rows;
  int columns;
};

class SmallTerminal : public ::testing::TestWithParam<Size> {
 protected:
  SmallTerminal() {
    system_.setStandardStreamsAreTerminals(true, true);
    system_.setTerminalSize(
        platform::TerminalSize{.rows = GetParam().rows, .columns = GetParam().columns});
  }

  // The bytes the terminal was sent since the last call.
  std::string sent() {
    const std::string& all = system_.standardOutput();
    std::string news = all.substr(seen_);
    seen_ = all.size();
    return news;
  }

  // The terminal shows the model's cells that it has, its cursor where the
  // model's is as far as it can, and nothing wrapped or scrolled.
  static void expectShowsTheModelsCells(const SizedTerminal& terminal, const ConsoleScreen& screen,
                                        Size size) {
    EXPECT_EQ(terminal.faults(), std::vector<std::string>{});
    const int rows = std::min(size.rows, ConsoleScreen::Rows);
    const int columns = std::min(size.columns, ConsoleScreen::Columns);
    for (int row = 1; row <= rows; ++row) {
      std::string shown;
      for (int column = 1; column <= columns; ++column) {
        shown += terminal.cell(row, column);
      }
      EXPECT_EQ(shown, screen.rowText(row).substr(0, static_cast<std::size_t>(columns)))
          << "row " << row;
    }
    EXPECT_EQ(terminal.row(), std::min(screen.cursorRow(), rows));
    EXPECT_EQ(terminal.column(), std::min(screen.cursorColumn(), columns));
  }

  test::MemorySystem system_;
  std::size_t seen_ = 0;
};

TEST_P(SmallTerminal, TheWalkIsPaintedWithinItsCellsAndAResizePaintsTheRest) {
  const Size size = GetParam();
  ConsoleScreen screen(system_, ConsoleScreen::detect(system_));
  SizedTerminal terminal(size.rows, size.columns);
  screen.clear();
  screen.showBanner();
  for (int record = 10; record <= 12000; record += 10) {
    screen.showProgress(static_cast<float>(record));
    terminal.feed(sent());
  }
  expectShowsTheModelsCells(terminal, screen, size);
  // Made 80 × 25: the next change paints the whole model.
  terminal.resize(ConsoleScreen::Rows, ConsoleScreen::Columns);
  system_.setTerminalSize(platform::TerminalSize{});
  system_.noteTerminalEvents(platform::TerminalResized);
  screen.showProgress(12010);
  terminal.feed(sent());
  expectShowsTheModelsCells(terminal, screen, {ConsoleScreen::Rows, ConsoleScreen::Columns});
}

TEST_P(SmallTerminal, LinesEndedOnTheLastRowsNeverScrollIt) {
  const Size size = GetParam();
  ConsoleScreen screen(system_, ConsoleScreen::detect(system_));
  SizedTerminal terminal(size.rows, size.columns);
  screen.clear();
  for (int row = 1; row <= ConsoleScreen::Rows; ++row) {
    screen.moveTo(row, 1);
    screen.writeItem("row " + std::to_string(row) + std::string(70, '-'));
  }
  screen.moveTo(24, 1);
  screen.lineEnd();
  screen.writeItem("after the scroll");
  screen.lineEnd();
  terminal.feed(sent());
  expectShowsTheModelsCells(terminal, screen, size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallTerminal,
                         ::testing::Values(Size{25, 40}, Size{10, 80}, Size{10, 40}, Size{5, 20},
                                           Size{24, 79}, Size{1, 1}),
                         [](const ::testing::TestParamInfo<Size>& size) {
                           return std::to_string(size.param.columns) + "x" +
                                  std::to_string(size.param.rows);
                         });

}  // namespace
}  // namespace ages
