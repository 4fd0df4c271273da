#include "run/ConsoleScreen.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "chart/ChartEscapes.h"
#include "support/NumText.h"
#include "support/RunError.h"

namespace ages {

namespace {

// The address of the report of a place off the screen, fixed so that it
// stays the same however the code around it is arranged.
constexpr RunError::FixedSite PlaceOffTheScreen{"ConsoleScreen.cc", 152};

constexpr std::string_view BannerLine1 = "                          Quimbrel User Age Profiler";
constexpr std::string_view BannerLine2 = "                       by Vosk of Corrawick";
constexpr std::string_view ProgressLabel = "Processing User:";
constexpr int BannerRow = 6;
constexpr int ProgressRow = 12;
constexpr int ProgressColumn = 30;

constexpr std::string_view LineEnd = "\r\n";

// How often a background job looks again whether it is in the foreground
// now, at the changes it does not send.
constexpr std::chrono::milliseconds StandingLookedAtAgainAfter{100};

// Cells between the last change on the cursor's row and the cursor that
// are sent again rather than placing the cursor with a sequence of its own
// (which takes up to 8 bytes).
constexpr int ResendGap = 6;

// ECMA-48: erase the whole display, then cursor to row 1, column 1.
constexpr std::string_view EraseDisplay = "\x1b[2J\x1b[H";
// Scrolls rows 1 to 24 up by one: a line feed at the bottom margin of a
// scrolling region of rows 1 to 24, then the full-screen region again. Row
// 25 stays as it is.
constexpr std::string_view ScrollWindow = "\x1b[1;24r\x1b[24;1H\n\x1b[r";

// The same cursor sequence as the chart's, so each sequence has one form.
void appendCursorPosition(std::string& out, int row, int column) {
  Escape::appendCursor(out, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column));
}

// The byte a terminal is sent for a cell. The texts shown here are
// printable; a control byte would act on the terminal instead of standing in
// its cell, so it is shown as a '?'.
char shownByte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 32 || value == 127 ? '?' : byte;
}

}  // namespace

ScreenSetup ConsoleScreen::detect(platform::System& system) {
  ScreenSetup setup;
  setup.output = system.standardOutputStream();
  if (system.standardOutputIsTerminal()) {
    setup.outputIsTerminal = true;
    setup.terminalHasSettings = true;
    setup.standing = system.jobStandingOn(setup.output);
    return setup;
  }
  setup.outputIsTerminal = false;
  setup.ownTerminal = system.openControllingTerminal();
  setup.terminalHasSettings = setup.ownTerminal.isOpen();
  if (setup.ownTerminal.isOpen()) {
    setup.standing = system.jobStandingOn(setup.ownTerminal);
  }
  return setup;
}

ConsoleScreen::ConsoleScreen(platform::System& system, ScreenSetup setup)
    : system_(system),
      setup_(std::move(setup)),
      terminal_(screenTerminal(setup_)),
      terminalEvents_(system.terminalEvents()),
      standing_(setup_.standing),
      standingLearnedAt_(std::chrono::steady_clock::now()) {
  // The model starts blank: the terminal shows it only once cleared.
  for (auto& row : cells_) {
    row.fill(' ');
  }
}

void ConsoleScreen::clear() {
  for (auto& row : cells_) {
    row.fill(' ');
  }
  row_ = 1;
  column_ = 1;
  // The erase covers every change not yet sent.
  clearHeld_ = true;
  changed_.fill(Span{});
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
  if (!sentOnce_ && !anyChangeHeld()) {
    return;
  }
  // The terminal may have moved its cursor by itself since (its echo of the
  // break key, for one), and what is written next must start where the
  // model's cursor is: so the cursor is always sent again.
  shownRow_ = 0;
  shownColumn_ = 0;
  sendChanges();
}

void ConsoleScreen::writeOutput(std::string_view bytes) {
  send(setup_.output, bytes);
  if (!setup_.outputIsTerminal) {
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
  if (!hasScreen()) {
    return;
  }
  if (standing_ == platform::JobStanding::Background) {
    // The bytes stand wherever the job in front left the cursor.
    terminalBehind_ = true;
    return;
  }
  // The terminal's cursor followed the bytes; after one in column 80 it
  // waits at the margin, not a position to rely on.
  shownRow_ = column_ <= Columns ? row_ : 0;
  shownColumn_ = column_ <= Columns ? column_ : 0;
}

void ConsoleScreen::catchUp() {
  takeTerminalEvents();
  if (hasScreen()) {
    // Called on a terminal event or a move to the front, so it looks again
    // where the process stands, and paints everything when in front.
    standing_ = system_.jobStandingOn(*terminal_);
    standingLearnedAt_ = std::chrono::steady_clock::now();
    terminalBehind_ = terminalBehind_ || sentOnce_;
  }
  sendChanges();
}

void ConsoleScreen::learnStandingAgainNowAndThen() {
  const auto now = std::chrono::steady_clock::now();
  if (now - standingLearnedAt_ < StandingLookedAtAgainAfter) {
    return;
  }
  standingLearnedAt_ = now;
  standing_ = system_.jobStandingOn(*terminal_);
  if (standing_ != platform::JobStanding::Background) {
    // In front again without a continue: the run's own settings come back
    // as after one; the changes skipped meanwhile have the terminal behind.
    takeTerminalEvents();
  }
}

void ConsoleScreen::takeTerminalEvents() {
  const unsigned events = system_.takeTerminalEvents();
  if (!hasScreen()) {
    return;
  }
  if ((events & platform::TerminalContinued) != 0) {
    standing_ = system_.jobStandingOn(*terminal_);
    standingLearnedAt_ = std::chrono::steady_clock::now();
  }
  // Before anything was sent the terminal shows nothing of the screen, and
  // nothing needs to be painted again.
  if (events != 0 && sentOnce_) {
    terminalBehind_ = true;
  }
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
    RunError::raiseAt(ErrorNumber::IllegalFunctionCall, PlaceOffTheScreen);
  }
  row_ = row;
  column_ = column;
}

void ConsoleScreen::putItem(std::string_view text) {
  if (!setup_.outputIsTerminal) {
    // A redirected standard output gets the item's bytes unchanged, after a
    // line end when they would pass column 80 of its own line.
    std::string bytes;
    // Past a long item the room is negative: any text then needs a line end.
    const int room = Columns - outputColumn_ + 1;
    if (std::cmp_greater(text.size(), room) && outputColumn_ != 1) {
      bytes += LineEnd;
      outputColumn_ = 1;
    }
    bytes += text;
    outputColumn_ += static_cast<int>(text.size());
    send(setup_.output, bytes);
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
  const auto row = static_cast<std::size_t>(row_ - 1);
  char& cell = cells_[row][static_cast<std::size_t>(column_ - 1)];
  if (cell == byte && terminalKnown_) {
    // The terminal already shows it: the label of each progress text, and
    // the digits that stay.
    ++column_;
    return;
  }
  cell = byte;
  Span& span = changed_[row];
  if (column_ < span.first) {
    span.first = column_;
  }
  if (column_ > span.last) {
    span.last = column_;
  }
  ++column_;
}

void ConsoleScreen::endLine() {
  if (!setup_.outputIsTerminal) {
    send(setup_.output, LineEnd);
    outputColumn_ = 1;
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
    changed_[row] = changed_[row + 1];
  }
  cells_[Rows - 1].fill(' ');
  changed_[Rows - 1] = Span{};
}

void ConsoleScreen::scrollWindow() {
  if (hasScreen()) {
    // The terminal is sent the changes made before the scroll first, so that
    // they move up with their rows.
    formChanges();
    stream_ += ScrollWindow;
    shownRow_ = 0;
    shownColumn_ = 0;
  }
  for (std::size_t row = 0; row + 1 < WindowRows; ++row) {
    cells_[row] = cells_[row + 1];
    changed_[row] = changed_[row + 1];
  }
  cells_[WindowRows - 1].fill(' ');
  changed_[WindowRows - 1] = Span{};
}

void ConsoleScreen::formChanges() {
  if (clearHeld_) {
    terminalKnown_ = true;
    stream_ += EraseDisplay;
    shownRow_ = 1;
    shownColumn_ = 1;
    clearHeld_ = false;
  }
  for (std::size_t index = 0; index < changed_.size(); ++index) {
    Span& span = changed_[index];
    if (span.last < span.first) {
      continue;
    }
    const int row = static_cast<int>(index) + 1;
    if (row != shownRow_ || span.first != shownColumn_) {
      appendCursorPosition(stream_, row, span.first);
    }
    const auto& cells = cells_[index];
    for (int column = span.first; column <= span.last; ++column) {
      stream_ += shownByte(cells[static_cast<std::size_t>(column - 1)]);
    }
    // After a byte in column 80 the terminal's cursor waits at the margin,
    // where the next byte would wrap: not a position to rely on.
    shownRow_ = span.last < Columns ? row : 0;
    shownColumn_ = span.last < Columns ? span.last + 1 : 0;
    span = Span{};
  }
}

bool ConsoleScreen::anyChangeHeld() const {
  return clearHeld_ || std::any_of(changed_.begin(), changed_.end(),
                                   [](const Span& s) { return s.first <= s.last; });
}

void ConsoleScreen::holdWholeScreen() {
  clearHeld_ = true;
  for (std::size_t index = 0; index < cells_.size(); ++index) {
    const auto& cells = cells_[index];
    const auto first = std::find_if(cells.begin(), cells.end(), [](char c) { return c != ' '; });
    if (first == cells.end()) {
      changed_[index] = Span{};
      continue;
    }
    const auto last = std::find_if(cells.rbegin(), cells.rend(), [](char c) { return c != ' '; });
    changed_[index].first = static_cast<int>(first - cells.begin()) + 1;
    changed_[index].last = Columns - static_cast<int>(last - cells.rbegin());
  }
}

void ConsoleScreen::send(const platform::FileHandle& stream, std::string_view bytes) {
  (void)system_.writeToStream(stream, bytes, WaitForReaderAfterBreak);
}

void ConsoleScreen::sendChanges() {
  if (!hasScreen()) {
    clearHeld_ = false;
    changed_.fill(Span{});
    return;
  }
  if (terminalEvents_.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    takeTerminalEvents();
  }
  if (standing_ == platform::JobStanding::Background) [[unlikely]] {
    learnStandingAgainNowAndThen();
  }
  if (standing_ == platform::JobStanding::Background) {
    // A background job leaves the terminal to the job in the foreground;
    // the model keeps everything, and the whole screen is sent once the
    // process is in the foreground again.
    if (anyChangeHeld() || !stream_.empty()) {
      terminalBehind_ = true;
    }
    stream_.clear();
    clearHeld_ = false;
    changed_.fill(Span{});
    return;
  }
  if (terminalBehind_) {
    terminalBehind_ = false;
    holdWholeScreen();
    shownRow_ = 0;
    shownColumn_ = 0;
  }
  if (setup_.terminalHasSettings && !echoTurnedOff_ && anyChangeHeld() &&
      standing_ == platform::JobStanding::Foreground) {
    // Keys typed while the screen is shown must not stand on it.
    system_.turnEchoOff(*terminal_);
    echoTurnedOff_ = true;
  }
  // A few unchanged cells before the cursor are cheaper to send again than
  // a cursor sequence after the change.
  Span& cursorSpan = changed_[static_cast<std::size_t>(row_ - 1)];
  if (cursorSpan.first <= cursorSpan.last && cursorSpan.last < column_ - 1 &&
      column_ - 1 - cursorSpan.last <= ResendGap && column_ <= Columns) {
    cursorSpan.last = column_ - 1;
  }
  formChanges();
  // The visible cursor is never shown beyond column 80.
  const int column = column_ > Columns ? Columns : column_;
  if (row_ != shownRow_ || column != shownColumn_) {
    appendCursorPosition(stream_, row_, column);
    shownRow_ = row_;
    shownColumn_ = column;
  }
  if (stream_.empty()) {
    return;
  }
  send(*terminal_, stream_);
  stream_.clear();
  sentOnce_ = true;
}

}  // namespace ages
