#pragma once

// Where the console screen's changes and items go. The screen keeps the
// model of the cells and the cursor; a TerminalSink paints that model on a
// terminal, and a RedirectedSink puts the items on a standard output that is
// not the terminal, as bytes with their own line ends. Which of them a
// screen has is decided once, when it is made.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/System.h"

namespace ages {

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;
// The last row of the text window, the area that scrolls.
inline constexpr int ScreenWindowRows = 24;

// The bytes of the 80 × 25 cells, row by row; blank is ' '.
using ScreenCells = std::array<std::array<char, ScreenColumns>, ScreenRows>;

// Writes to standard output or the terminal; a reader that is gone loses
// the bytes, and the run goes on. False when not every byte went: an
// error, or a full stream that a break gave up on.
bool sendToStream(platform::System& system, const platform::FileHandle& stream,
                  std::string_view bytes);

// Standard output that is not the terminal: each item's bytes unchanged,
// after a CR LF when they would pass column 80 of its own line.
class RedirectedSink {
 public:
  RedirectedSink(platform::System& system, const platform::FileHandle& output) noexcept
      : system_(system), output_(output) {}

  // One item in one write, a line end first when it does not fit the rest
  // of the line (unless at column 1).
  void putItem(std::string_view text);
  // CR LF; the next byte stands in column 1.
  void lineEnd();
  // The column of the next byte.
  int column() const noexcept { return column_; }

 private:
  platform::System& system_;
  const platform::FileHandle& output_;
  int column_ = 1;
};

// The terminal the screen is shown on. It keeps the cells changed in the
// model due until the screen sends them, and then sends in one write only
// the cells that differ from what the terminal shows, and the cursor. A
// background job sends nothing; the whole screen is painted again once the
// process is in the foreground, and after a continue or a resize.
//
// What the terminal shows is one of five views (View), which change so:
// - Untouched to Unerased: its first write;
// - any to Model: an erase formed for it (the screen's clear, or the whole
//   screen painted);
// - Untouched to Missed: skipped (changes not sent, or output written, in
//   the background);
// - Unerased or Model to Lost: skipped, or lost (a terminal event, a paint
//   again asked for, a write that a break cut short);
// - Missed or Lost to Model: the next send in front paints the whole
//   screen.
class TerminalSink {
 public:
  // turnsEchoOff: a terminal whose echo goes off at the first change sent
  // while this process is in its foreground. standing: where the process
  // stood on it at start.
  TerminalSink(platform::System& system, const platform::FileHandle& terminal, bool turnsEchoOff,
               platform::JobStanding standing);

  // The terminal shows the model, so a cell put again unchanged need not be
  // sent.
  bool showsModel() const noexcept { return view_ == View::Model; }
  // Something was sent, or is due to be sent.
  bool sentOrDue() const noexcept;

  // The model was cleared: an erase of the whole terminal is due, which
  // covers every change due so far.
  void eraseDue();
  // The cell at row, column changed in the model.
  void cellChanged(int row, int column);
  // Rows 2 to rows moved up by one in the model, and the last of them is
  // blank: the changes due move with them.
  void rowsMovedUp(int rows);
  // Rows 1 to 24 scroll up by one: the changes due before are formed first,
  // so that they move up with their rows.
  void scrollWindow(const ScreenCells& cells);
  // The terminal's cursor is sent again with the next changes.
  void forgetCursor() noexcept;
  // Bytes were written to the terminal as they are; its cursor followed
  // them to row, column (column 81: it waits at the margin).
  void followOutput(int row, int column);
  // The terminal may no longer show what it was sent (a continue, a
  // resize, a move to the front): takes the terminal events and learns
  // again where the process stands; a terminal that was sent anything is
  // painted whole with the next send.
  void assumeScreenLost();
  // Sends what is due and the cursor at row, column, in one write.
  void send(const ScreenCells& cells, int row, int column);

 private:
  enum class View : std::uint8_t {
    // Nothing was sent: it shows what it showed before the run, its cursor
    // too.
    Untouched,
    // Nothing was sent, but the screen changed while the process stood in
    // the background: the whole screen is due once it is in front.
    Missed,
    // Sent bytes, but never erased by the screen: the cells not sent may
    // show anything, so every byte put is sent.
    Unerased,
    // Erased by the screen and sent every change since: it shows the model.
    Model,
    // It showed the screen, then lost it: the whole screen is due once the
    // process is in front.
    Lost,
  };

  // The columns of a row changed since they were last sent; empty when
  // last < first.
  struct Span {
    int first = ScreenColumns + 1;
    int last = 0;
  };
  // What the terminal has not been sent yet.
  struct Due {
    bool erase = false;
    std::array<Span, ScreenRows> rows{};
  };
  // The terminal's cursor as last sent; row 0 when it is not known.
  struct Cursor {
    int row = 0;
    int column = 0;
  };

  // The view after changes were not sent, or output written, in the
  // background; and after the screen shown there was lost.
  void skipped() noexcept;
  void lost() noexcept;
  // Learns where the process stands on the terminal now: the one place that
  // asks.
  void learnStanding();
  // A background job looks again now and then whether it is in front.
  void lookAgainFromBackground();
  void takeTerminalEvents();
  bool anyChangeDue() const noexcept;
  // Drops every change due, for a terminal not sent them.
  void dropDue() noexcept;
  // Makes every cell due after an erase, for a terminal that does not show
  // the screen.
  void wholeScreenDue(const ScreenCells& cells);
  // Forms the due erase and cell changes into stream_.
  void formChanges(const ScreenCells& cells);

  platform::System& system_;
  const platform::FileHandle& terminal_;
  const std::atomic<unsigned>& terminalEvents_;
  const bool turnsEchoOff_;
  // Where the process stands on the terminal, and when that was learned.
  platform::JobStanding standing_;
  std::chrono::steady_clock::time_point standingLearnedAt_;
  View view_ = View::Untouched;
  Due due_;
  Cursor shown_;
  // The bytes formed for the next write.
  std::string stream_;
};

}  // namespace ages
