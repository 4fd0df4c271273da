#pragma once

// Where the console screen's changes and items go. The screen keeps the
// model of the cells and the cursor; a TerminalSink paints that model on a
// terminal, and a RedirectedSink puts the items on a standard output that is
// not the terminal, as bytes with their own line ends. Which of them a
// screen has is decided once, when it is made.

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/System.h"

namespace ages {

// After a break signal a full standard output or terminal is still waited
// on this long, counted from the signal, so that a reader that is slow
// rather than gone still gets "*Break*" or the report; what cannot be
// written by then is dropped, and the run still ends well within a second.
inline constexpr std::chrono::milliseconds WaitForReaderAfterBreak{500};

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;
// The last row of the text window, the area that scrolls.
inline constexpr int ScreenWindowRows = 24;

// The bytes of the 80 × 25 cells, row by row; blank is ' '.
using ScreenCells = std::array<std::array<char, ScreenColumns>, ScreenRows>;

// Writes to standard output or the terminal; a reader that is gone loses
// the bytes, and the run goes on.
void sendToStream(platform::System& system, const platform::FileHandle& stream,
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

// The terminal the screen is shown on. It holds back the cells changed in
// the model until the screen sends them, and then sends in one write only
// the cells that differ from what the terminal shows, and the cursor. A
// background job sends nothing; the whole screen is painted again once the
// process is in the foreground, and after a continue or a resize.
class TerminalSink {
 public:
  // hasSettings: a real terminal, whose echo goes off at the first change
  // while this process is in its foreground process group. standing: where
  // the process stood on it at start.
  TerminalSink(platform::System& system, const platform::FileHandle& terminal, bool hasSettings,
               platform::JobStanding standing);

  // The terminal was cleared by this screen, so the model is what it shows.
  bool showsModel() const noexcept { return terminalKnown_; }
  // Something was sent, or is held to be sent.
  bool sentOrHeld() const noexcept { return sentOnce_ || anyChangeHeld(); }

  // An erase of the whole terminal, which covers every change held so far.
  void holdClear();
  // The cell at row, column changed in the model.
  void holdCell(int row, int column);
  // Rows 2 to rows moved up by one in the model, and the last of them is
  // blank: the held changes move with them.
  void shiftHeldUp(int rows);
  // Rows 1 to 24 scroll up by one: the changes held before are formed first,
  // so that they move up with their rows.
  void scrollWindow(const ScreenCells& cells);
  // The terminal's cursor is sent again with the next changes.
  void forgetCursor() noexcept;
  // Bytes were written to the terminal as they are; its cursor followed
  // them to row, column (column 81: it waits at the margin).
  void followOutput(int row, int column);
  // Takes the terminal events and learns again where the process stands;
  // a terminal that was sent anything is painted again with the next send.
  void catchUp();
  // Sends what is held back and the cursor at row, column, in one write.
  void send(const ScreenCells& cells, int row, int column);

 private:
  // The columns of a row changed since they were last sent; empty when
  // last < first.
  struct Span {
    int first = ScreenColumns + 1;
    int last = 0;
  };

  void takeTerminalEvents();
  void learnStandingAgainNowAndThen();
  bool anyChangeHeld() const noexcept;
  // Drops every change held, for a terminal not sent them.
  void dropHeld() noexcept;
  // Marks every cell to be sent again after an erase, for a terminal that
  // was not sent the changes made while the process was in the background.
  void holdWholeScreen(const ScreenCells& cells);
  // Forms the held-back clear and cell changes into stream_.
  void formChanges(const ScreenCells& cells);

  platform::System& system_;
  const platform::FileHandle& terminal_;
  const std::atomic<unsigned>& terminalEvents_;
  bool hasSettings_;
  // Where the process stands on the terminal: learned at start and after
  // each continue (a job in the foreground leaves it only by a stop), never
  // per change sent in the foreground.
  platform::JobStanding standing_;
  // When standing_ was last learned, for a background job, which looks again
  // now and then: a shell moves a running background job to the foreground
  // without continuing it (there is no stop to continue from).
  std::chrono::steady_clock::time_point standingLearnedAt_;

  // What the terminal has not been sent yet.
  bool clearHeld_ = false;
  std::array<Span, ScreenRows> changed_{};
  // The terminal's cursor as last sent; 0 when it is not known.
  int shownRow_ = 0;
  int shownColumn_ = 0;
  bool sentOnce_ = false;
  // Before the terminal is cleared every byte put is sent, blank or not.
  bool terminalKnown_ = false;
  // The terminal does not show the model: changes were skipped while the
  // process was in the background, or it was resized, or the process was
  // continued after a stop (the shell wrote on it meanwhile).
  bool terminalBehind_ = false;
  std::string stream_;
};

}  // namespace ages
