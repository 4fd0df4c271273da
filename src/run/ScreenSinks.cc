#include "run/ScreenSinks.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "chart/ChartEscapes.h"
#include "support/BreakWaits.h"
#include "support/JobControl.h"

namespace ages {

namespace {

constexpr std::string_view LineEnd = "\r\n";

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

bool sendToStream(platform::System& system, const platform::FileHandle& stream,
                  std::string_view bytes) {
  return system.writeToStream(stream, bytes, WaitForReaderAfterBreak).finished;
}

void RedirectedSink::putItem(std::string_view text) {
  std::string bytes;
  // Past a long item the room is negative: any text then needs a line end.
  const int room = ScreenColumns - column_ + 1;
  if (std::cmp_greater(text.size(), room) && column_ != 1) {
    bytes += LineEnd;
    column_ = 1;
  }
  bytes += text;
  column_ += static_cast<int>(text.size());
  sendToStream(system_, output_, bytes);
}

void RedirectedSink::lineEnd() {
  sendToStream(system_, output_, LineEnd);
  column_ = 1;
}

TerminalSink::TerminalSink(platform::System& system, const platform::FileHandle& terminal,
                           bool turnsEchoOff, platform::JobStanding standing)
    : system_(system),
      terminal_(terminal),
      terminalEvents_(system.terminalEvents()),
      turnsEchoOff_(turnsEchoOff),
      standing_(standing),
      standingLearnedAt_(std::chrono::steady_clock::now()) {}

bool TerminalSink::sentOrDue() const noexcept {
  const bool sent = view_ != View::Untouched && view_ != View::Missed;
  return sent || anyChangeDue();
}

void TerminalSink::eraseDue() {
  due_.erase = true;
  due_.rows.fill(Span{});
}

void TerminalSink::cellChanged(int row, int column) {
  Span& span = due_.rows[static_cast<std::size_t>(row - 1)];
  if (column < span.first) {
    span.first = column;
  }
  if (column > span.last) {
    span.last = column;
  }
}

void TerminalSink::rowsMovedUp(int rows) {
  const auto last = static_cast<std::size_t>(rows - 1);
  for (std::size_t row = 0; row < last; ++row) {
    due_.rows[row] = due_.rows[row + 1];
  }
  due_.rows[last] = Span{};
}

void TerminalSink::scrollWindow(const ScreenCells& cells) {
  formChanges(cells);
  stream_ += ScrollWindow;
  forgetCursor();
  rowsMovedUp(ScreenWindowRows);
}

void TerminalSink::forgetCursor() noexcept {
  shown_ = Cursor{};
}

void TerminalSink::followOutput(int row, int column) {
  if (!jobControl::sendsScreen(standing_)) {
    // The bytes stand wherever the job in front left the cursor.
    skipped();
    return;
  }
  // The terminal's cursor followed the bytes; after one in column 80 it
  // waits at the margin, not a position to rely on.
  shown_ = column <= ScreenColumns ? Cursor{row, column} : Cursor{};
}

void TerminalSink::assumeScreenLost() {
  takeTerminalEvents();
  // Called on a terminal event or a move to the front, so it looks again
  // where the process stands, and paints everything when in front.
  learnStanding();
  lost();
}

void TerminalSink::skipped() noexcept {
  view_ = view_ == View::Untouched || view_ == View::Missed ? View::Missed : View::Lost;
}

void TerminalSink::lost() noexcept {
  // Before anything was sent the terminal shows nothing of the screen, and
  // nothing of it is lost.
  if (view_ == View::Unerased || view_ == View::Model) {
    view_ = View::Lost;
  }
}

void TerminalSink::learnStanding() {
  standing_ = system_.jobStandingOn(terminal_);
  standingLearnedAt_ = std::chrono::steady_clock::now();
}

void TerminalSink::lookAgainFromBackground() {
  if (std::chrono::steady_clock::now() - standingLearnedAt_ <
      jobControl::BackgroundLooksAgainAfter) {
    return;
  }
  learnStanding();
  if (jobControl::cameToFront(platform::JobStanding::Background, standing_)) {
    // In front again without a continue: the run's own settings come back
    // as after one; the changes skipped meanwhile have the screen lost.
    takeTerminalEvents();
  }
}

void TerminalSink::takeTerminalEvents() {
  const unsigned events = system_.takeTerminalEvents();
  if ((events & platform::TerminalContinued) != 0) {
    // A job in the foreground leaves it only by a stop, so where it stands
    // changes only across a continue.
    learnStanding();
  }
  if (events != 0) {
    lost();
  }
}

void TerminalSink::formChanges(const ScreenCells& cells) {
  if (due_.erase) {
    view_ = View::Model;
    stream_ += EraseDisplay;
    shown_ = Cursor{1, 1};
    due_.erase = false;
  }
  for (std::size_t index = 0; index < due_.rows.size(); ++index) {
    Span& span = due_.rows[index];
    if (span.last < span.first) {
      continue;
    }
    const int row = static_cast<int>(index) + 1;
    if (row != shown_.row || span.first != shown_.column) {
      appendCursorPosition(stream_, row, span.first);
    }
    const auto& rowCells = cells[index];
    for (int column = span.first; column <= span.last; ++column) {
      stream_ += shownByte(rowCells[static_cast<std::size_t>(column - 1)]);
    }
    // After a byte in column 80 the terminal's cursor waits at the margin,
    // where the next byte would wrap: not a position to rely on.
    shown_ = span.last < ScreenColumns ? Cursor{row, span.last + 1} : Cursor{};
    span = Span{};
  }
}

bool TerminalSink::anyChangeDue() const noexcept {
  return due_.erase || std::any_of(due_.rows.begin(), due_.rows.end(),
                                   [](const Span& s) { return s.first <= s.last; });
}

void TerminalSink::dropDue() noexcept {
  stream_.clear();
  due_ = Due{};
}

void TerminalSink::wholeScreenDue(const ScreenCells& cells) {
  due_.erase = true;
  for (std::size_t index = 0; index < cells.size(); ++index) {
    const auto& rowCells = cells[index];
    const auto first =
        std::find_if(rowCells.begin(), rowCells.end(), [](char c) { return c != ' '; });
    if (first == rowCells.end()) {
      due_.rows[index] = Span{};
      continue;
    }
    const auto last =
        std::find_if(rowCells.rbegin(), rowCells.rend(), [](char c) { return c != ' '; });
    due_.rows[index].first = static_cast<int>(first - rowCells.begin()) + 1;
    due_.rows[index].last = ScreenColumns - static_cast<int>(last - rowCells.rbegin());
  }
}

void TerminalSink::send(const ScreenCells& cells, int row, int column) {
  if (terminalEvents_.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    takeTerminalEvents();
  }
  if (standing_ == platform::JobStanding::Background) [[unlikely]] {
    lookAgainFromBackground();
  }
  if (!jobControl::sendsScreen(standing_)) {
    // A background job leaves the terminal to the job in the foreground;
    // the model keeps everything, and the whole screen is sent once the
    // process is in the foreground again.
    if (anyChangeDue() || !stream_.empty()) {
      skipped();
    }
    dropDue();
    return;
  }
  if (view_ == View::Missed || view_ == View::Lost) {
    wholeScreenDue(cells);
    forgetCursor();
  }
  if (turnsEchoOff_ && jobControl::turnsEchoOff(standing_) && anyChangeDue()) {
    // Keys typed while the screen is shown must not stand on it. The
    // system keeps the settings from before, once, for the end and the
    // stops; a call after that does nothing.
    system_.turnEchoOff(terminal_);
  }
  // A few unchanged cells before the cursor are cheaper to send again than
  // a cursor sequence after the change.
  Span& cursorSpan = due_.rows[static_cast<std::size_t>(row - 1)];
  if (cursorSpan.first <= cursorSpan.last && cursorSpan.last < column - 1 &&
      column - 1 - cursorSpan.last <= ResendGap && column <= ScreenColumns) {
    cursorSpan.last = column - 1;
  }
  formChanges(cells);
  // The visible cursor is never shown beyond column 80.
  const int shownColumn = column > ScreenColumns ? ScreenColumns : column;
  if (row != shown_.row || shownColumn != shown_.column) {
    appendCursorPosition(stream_, row, shownColumn);
    shown_ = Cursor{row, shownColumn};
  }
  if (stream_.empty()) {
    return;
  }
  const bool finished = sendToStream(system_, terminal_, stream_);
  stream_.clear();
  if (view_ == View::Untouched) {
    view_ = View::Unerased;
  }
  if (!finished) {
    // Part of the write never reached the terminal, which now shows
    // neither the old screen nor the new one.
    lost();
  }
}

}  // namespace ages
