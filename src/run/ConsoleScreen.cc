#include "run/ConsoleScreen.h"

#include <string>
#include <utility>

#include "support/NumText.h"
#include "support/RunError.h"

namespace ages {

namespace {

constexpr std::string_view BannerLine1 = "                          Quimbrel User Age Profiler";
constexpr std::string_view BannerLine2 = "                       by Vosk of Corrawick";
constexpr std::string_view ProgressLabel = "Processing User:";
constexpr int BannerRow = 6;
constexpr int ProgressRow = 12;
constexpr int ProgressColumn = 30;

}  // namespace

ScreenSetup ConsoleScreen::detect(platform::System& system) {
  ScreenSetup setup;
  setup.output = system.standardOutputStream();
  if (system.standardOutputIsTerminal()) {
    setup.outputIsTerminal = true;
    setup.turnsEchoOff = true;
    setup.standing = system.jobStandingOn(setup.output);
    return setup;
  }
  setup.outputIsTerminal = false;
  setup.ownTerminal = system.openControllingTerminal();
  setup.turnsEchoOff = setup.ownTerminal.isOpen();
  if (setup.ownTerminal.isOpen()) {
    setup.standing = system.jobStandingOn(setup.ownTerminal);
  }
  return setup;
}

ConsoleScreen::ConsoleScreen(platform::System& system, ScreenSetup setup)
    : system_(system),
      output_(std::move(setup.output)),
      ownTerminal_(std::move(setup.ownTerminal)) {
  // The model starts blank: the terminal shows it only once cleared.
  for (auto& row : cells_) {
    row.fill(' ');
  }
  const platform::FileHandle& screenTerminal = setup.outputIsTerminal ? output_ : ownTerminal_;
  if (screenTerminal.isOpen()) {
    terminal_.emplace(system_, screenTerminal, setup.turnsEchoOff, setup.standing);
  }
  if (!setup.outputIsTerminal) {
    redirected_.emplace(system_, output_);
  }
}

void ConsoleScreen::clear() {
  for (auto& row : cells_) {
    row.fill(' ');
  }
  row_ = 1;
  column_ = 1;
  if (terminal_) {
    terminal_->eraseDue();
  }
  sendChanges();
}

void ConsoleScreen::showBanner() {
  moveTo(BannerRow, 1);
  writeItem(BannerLine1);
  lineEnd();
  writeItem(BannerLine2);
  lineEnd();
}

void ConsoleScreen::showProgress(float recordNumber) {
  place(ProgressRow, ProgressColumn);
  putItem(ProgressLabel);
  putItem(NumText::itemText(recordNumber));
  // Sent before the record is read: a read that stalls never leaves the
  // terminal showing an older number.
  sendChanges();
}

void ConsoleScreen::moveTo(int row, int column) {
  place(row, column);
  sendChanges();
}

void ConsoleScreen::writeItem(std::string_view text) {
  putItem(text);
  sendChanges();
}

void ConsoleScreen::lineEnd() {
  endLine();
  sendChanges();
}

void ConsoleScreen::flush() {
  // Before the screen's first change the cursor is wherever the terminal
  // left it, and what is written next (a report on a missing ages.cfg)
  // starts there.
  if (!terminal_ || !terminal_->sentOrDue()) {
    return;
  }
  // The terminal may have moved its cursor by itself since (its echo of the
  // break key, for one), and what is written next must start where the
  // model's cursor is: so the cursor is always sent again.
  terminal_->forgetCursor();
  sendChanges();
}

void ConsoleScreen::writeOutput(std::string_view bytes) {
  sendToStream(system_, output_, bytes);
  if (redirected_) {
    return;
  }
  for (const char byte : bytes) {
    if (byte == '\r') {
      column_ = 1;
    } else if (byte == '\n') {
      lineFeed();
    } else {
      if (column_ > Columns) {
        // The terminal wraps at the margin on its own.
        column_ = 1;
        lineFeed();
      }
      cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = byte;
      ++column_;
    }
  }
  if (terminal_) {
    terminal_->followOutput(row_, column_);
  }
}

void ConsoleScreen::paintAgain() {
  if (terminal_) {
    terminal_->assumeScreenLost();
  } else {
    // Nothing shows the screen: the events change nothing.
    (void)system_.takeTerminalEvents();
  }
  sendChanges();
}

char ConsoleScreen::cell(int row, int column) const {
  if (row < 1 || row > Rows || column < 1 || column > Columns) {
    return '\0';
  }
  return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

std::string ConsoleScreen::rowText(int row) const {
  if (row < 1 || row > Rows) {
    return {};
  }
  const auto& cells = cells_[static_cast<std::size_t>(row - 1)];
  return {cells.begin(), cells.end()};
}

void ConsoleScreen::place(int row, int column) {
  if (row < 1 || row > Rows || column < 1 || column > Columns) {
    RunError::raise(ErrorNumber::IllegalFunctionCall, FailureSite::PlaceOffTheScreen);
  }
  row_ = row;
  column_ = column;
}

void ConsoleScreen::putItem(std::string_view text) {
  if (redirected_) {
    redirected_->putItem(text);
    return;
  }
  const int room = Columns - column_ + 1;
  if (std::cmp_greater(text.size(), room) && column_ != 1) {
    endLine();
  }
  for (const char byte : text) {
    putByte(byte);
  }
}

void ConsoleScreen::putByte(char byte) {
  if (column_ > Columns) {
    endLine();
  }
  char& cell = cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)];
  if (terminal_ && cell == byte && terminal_->showsModel()) {
    // The terminal already shows it: the label of each progress text, and
    // the digits that stay.
    ++column_;
    return;
  }
  cell = byte;
  if (terminal_) {
    terminal_->cellChanged(row_, column_);
  }
  ++column_;
}

void ConsoleScreen::endLine() {
  if (redirected_) {
    redirected_->lineEnd();
    return;
  }
  column_ = 1;
  if (row_ >= WindowRows) {
    scrollWindow();
    row_ = WindowRows;
  } else {
    ++row_;
  }
}

void ConsoleScreen::lineFeed() {
  if (row_ < Rows) {
    ++row_;
    return;
  }
  // A line feed on the last row scrolls the whole terminal, row 25 too.
  for (std::size_t row = 0; row + 1 < Rows; ++row) {
    cells_[row] = cells_[row + 1];
  }
  cells_[Rows - 1].fill(' ');
  if (terminal_) {
    terminal_->rowsMovedUp(Rows);
  }
}

void ConsoleScreen::scrollWindow() {
  if (terminal_) {
    terminal_->scrollWindow(cells_);
  }
  for (std::size_t row = 0; row + 1 < WindowRows; ++row) {
    cells_[row] = cells_[row + 1];
  }
  cells_[WindowRows - 1].fill(' ');
}

void ConsoleScreen::sendChanges() {
  if (terminal_) {
    terminal_->send(cells_, row_, column_);
  }
}

}  // namespace ages
