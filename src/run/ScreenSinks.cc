#include "run/ScreenSinks.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "chart/ChartEscapes.h"

namespace ages {

namespace {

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

void sendToStream(platform::System& system, const platform::FileHandle& stream,
                  std::string_view bytes) {
  (void)system.writeToStream(stream, bytes, WaitForReaderAfterBreak);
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
                           bool hasSettings, platform::JobStanding standing)
    : system_(system),
      terminal_(terminal),
      terminalEvents_(system.terminalEvents()),
      hasSettings_(hasSettings),
      standing_(standing),
      standingLearnedAt_(std::chrono::steady_clock::now()) {}

void TerminalSink::holdClear() {
  clearHeld_ = true;
  changed_.fill(Span{});
}

void TerminalSink::holdCell(int row, int column) {
  Span& span = changed_[static_cast<std::size_t>(row - 1)];
  if (column < span.first) {
    span.first = column;
  }
  if (column > span.last) {
    span.last = column;
  }
}

void TerminalSink::shiftHeldUp(int rows) {
  const auto last = static_cast<std::size_t>(rows - 1);
  for (std::size_t row = 0; row < last; ++row) {
    changed_[row] = changed_[row + 1];
  }
  changed_[last] = Span{};
}

void TerminalSink::scrollWindow(const ScreenCells& cells) {
  formChanges(cells);
  stream_ += ScrollWindow;
  forgetCursor();
  shiftHeldUp(ScreenWindowRows);
}

void TerminalSink::forgetCursor() noexcept {
  shownRow_ = 0;
  shownColumn_ = 0;
}

void TerminalSink::followOutput(int row, int column) {
  if (standing_ == platform::JobStanding::Background) {
    // The bytes stand wherever the job in front left the cursor.
    terminalBehind_ = true;
    return;
  }
  // The terminal's cursor followed the bytes; after one in column 80 it
  // waits at the margin, not a position to rely on.
  shownRow_ = column <= ScreenColumns ? row : 0;
  shownColumn_ = column <= ScreenColumns ? column : 0;
}

void TerminalSink::catchUp() {
  takeTerminalEvents();
  // Called on a terminal event or a move to the front, so it looks again
  // where the process stands, and paints everything when in front.
  standing_ = system_.jobStandingOn(terminal_);
  standingLearnedAt_ = std::chrono::steady_clock::now();
  terminalBehind_ = terminalBehind_ || sentOnce_;
}

void TerminalSink::learnStandingAgainNowAndThen() {
  const auto now = std::chrono::steady_clock::now();
  if (now - standingLearnedAt_ < StandingLookedAtAgainAfter) {
    return;
  }
  standingLearnedAt_ = now;
  standing_ = system_.jobStandingOn(terminal_);
  if (standing_ != platform::JobStanding::Background) {
    // In front again without a continue: the run's own settings come back
    // as after one; the changes skipped meanwhile have the terminal behind.
    takeTerminalEvents();
  }
}

void TerminalSink::takeTerminalEvents() {
  const unsigned events = system_.takeTerminalEvents();
  if ((events & platform::TerminalContinued) != 0) {
    standing_ = system_.jobStandingOn(terminal_);
    standingLearnedAt_ = std::chrono::steady_clock::now();
  }
  // Before anything was sent the terminal shows nothing of the screen, and
  // nothing needs to be painted again.
  if (events != 0 && sentOnce_) {
    terminalBehind_ = true;
  }
}

void TerminalSink::formChanges(const ScreenCells& cells) {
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
    const auto& rowCells = cells[index];
    for (int column = span.first; column <= span.last; ++column) {
      stream_ += shownByte(rowCells[static_cast<std::size_t>(column - 1)]);
    }
    // After a byte in column 80 the terminal's cursor waits at the margin,
    // where the next byte would wrap: not a position to rely on.
    shownRow_ = span.last < ScreenColumns ? row : 0;
    shownColumn_ = span.last < ScreenColumns ? span.last + 1 : 0;
    span = Span{};
  }
}

bool TerminalSink::anyChangeHeld() const noexcept {
  return clearHeld_ || std::any_of(changed_.begin(), changed_.end(),
                                   [](const Span& s) { return s.first <= s.last; });
}

void TerminalSink::dropHeld() noexcept {
  stream_.clear();
  clearHeld_ = false;
  changed_.fill(Span{});
}

void TerminalSink::holdWholeScreen(const ScreenCells& cells) {
  clearHeld_ = true;
  for (std::size_t index = 0; index < cells.size(); ++index) {
    const auto& rowCells = cells[index];
    const auto first =
        std::find_if(rowCells.begin(), rowCells.end(), [](char c) { return c != ' '; });
    if (first == rowCells.end()) {
      changed_[index] = Span{};
      continue;
    }
    const auto last =
        std::find_if(rowCells.rbegin(), rowCells.rend(), [](char c) { return c != ' '; });
    changed_[index].first = static_cast<int>(first - rowCells.begin()) + 1;
    changed_[index].last = ScreenColumns - static_cast<int>(last - rowCells.rbegin());
  }
}

void TerminalSink::send(const ScreenCells& cells, int row, int column) {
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
    dropHeld();
    return;
  }
  if (terminalBehind_) {
    terminalBehind_ = false;
    holdWholeScreen(cells);
    forgetCursor();
  }
  if (hasSettings_ && standing_ == platform::JobStanding::Foreground && anyChangeHeld()) {
    // Keys typed while the screen is shown must not stand on it. The
    // system keeps the settings from before, once, for the end and the
    // stops; a call after that does nothing.
    system_.turnEchoOff(terminal_);
  }
  // A few unchanged cells before the cursor are cheaper to send again than
  // a cursor sequence after the change.
  Span& cursorSpan = changed_[static_cast<std::size_t>(row - 1)];
  if (cursorSpan.first <= cursorSpan.last && cursorSpan.last < column - 1 &&
      column - 1 - cursorSpan.last <= ResendGap && column <= ScreenColumns) {
    cursorSpan.last = column - 1;
  }
  formChanges(cells);
  // The visible cursor is never shown beyond column 80.
  const int shownColumn = column > ScreenColumns ? ScreenColumns : column;
  if (row != shownRow_ || shownColumn != shownColumn_) {
    appendCursorPosition(stream_, row, shownColumn);
    shownRow_ = row;
    shownColumn_ = shownColumn;
  }
  if (stream_.empty()) {
    return;
  }
  sendToStream(system_, terminal_, stream_);
  stream_.clear();
  sentOnce_ = true;
}

}  // namespace ages
