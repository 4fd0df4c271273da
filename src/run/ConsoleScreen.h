#pragma once

// What the run shows on the console: the banner on rows 6 and 7 and the
// progress text on row 12. It keeps its own model of the 80 × 25 cells and
// the cursor, and sends the terminal ECMA-48 sequences for each change (no
// colour ever). When standard output is not the terminal, items and line
// ends go to standard output as bytes instead, with a CR LF line end.

#include <optional>
#include <string>
#include <string_view>

#include "platform/System.h"
#include "run/ScreenSinks.h"

namespace ages {

// Where the screen and the items go; decided once at start.
struct ScreenSetup {
  // Standard output: the report and the prompt, the items when it is not
  // the terminal, and the screen when it is.
  platform::FileHandle output{};
  // Items go to the screen, whose terminal is output; otherwise they are
  // bytes on output.
  bool outputIsTerminal = true;
  // The terminal opened for the screen when standard output is not one,
  // closed with the screen; empty when there is none.
  platform::FileHandle ownTerminal{};
  // The screen's terminal is a real one: its echo goes off at the screen's
  // first change, while this process is in its foreground process group.
  bool turnsEchoOff = false;
  // Where the process stood on the screen's terminal at start. A
  // background job sends it nothing; the model goes on, and is painted
  // once the process is in the foreground again.
  platform::JobStanding standing = platform::JobStanding::Outside;
};

class ConsoleScreen {
 public:
  static constexpr int Rows = ScreenRows;
  static constexpr int Columns = ScreenColumns;
  // The last row of the text window, the area that scrolls.
  static constexpr int WindowRows = ScreenWindowRows;

  // Decides once where the screen and the items go: standard output's
  // terminal, else /dev/tty for the screen and standard output for items,
  // else the model alone for the screen.
  static ScreenSetup detect(platform::System& system);

  // Starts with a blank model and the cursor at row 1, column 1; nothing is
  // sent until the first operation. An owned terminal is closed with the
  // screen, and nothing is sent then.
  ConsoleScreen(platform::System& system, ScreenSetup setup);
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  // Blanks all 25 rows and homes the cursor, on the screen even when
  // standard output is not the terminal; writes nothing to standard output.
  void clear();
  // The two banner lines on rows 6 and 7; the cursor ends at row 8, column 1.
  void showBanner();
  // "Processing User:" and the item text of the record number from row 12,
  // column 30, with no line end. The terminal is sent, in one write, only
  // the cells that differ from what it shows.
  void showProgress(float recordNumber);
  // Raises "Illegal function call" for a row outside 1 to 25 or a column
  // outside 1 to 80.
  void moveTo(int row, int column);
  // One item at the cursor: a line end first when it does not fit the rest
  // of the row (unless the cursor is in column 1), and a line end before any
  // byte that would stand in column 81. Reaches the terminal or standard
  // output in one write call.
  void writeItem(std::string_view text);
  // The cursor to column 1 of the next row; on rows 24 and 25 rows 1 to 24
  // scroll up by one and the cursor goes to row 24. When redirected, CR LF
  // on standard output instead.
  void lineEnd();

  // Sends the cursor again, so that whatever is written next stands where
  // the model's cursor is. Before the screen's first change it sends
  // nothing: the terminal's cursor stays where it was.
  void flush();

  // Writes the bytes to standard output as they are, in one write: the
  // report and the key prompt, which follow whatever the screen shows.
  // When standard output is the terminal they also stand in the model where
  // the terminal shows them (a carriage return and a line feed act as they
  // do there), so that the screen painted again still holds them.
  void writeOutput(std::string_view bytes);

  // Paints the whole screen and the cursor again from the model, as soon as
  // the process is in the foreground: the key prompt calls this after a
  // continue, a resize, or a move to the front without a continue (which
  // also sets the run's own terminal settings again). Every change sent
  // looks at the terminal's events itself first, with one load.
  void paintAgain();

  // The model: a cell's byte (blank is ' '), a whole row of 80 bytes, and
  // the cursor (column 81 means the row has just been filled).
  char cell(int row, int column) const;
  std::string rowText(int row) const;
  int cursorRow() const noexcept { return row_; }
  int cursorColumn() const noexcept { return column_; }
  // The column of the next byte on a redirected standard output.
  int outputColumn() const noexcept { return redirected_ ? redirected_->column() : 1; }

 private:
  void place(int row, int column);
  void putItem(std::string_view text);
  void putByte(char byte);
  void endLine();
  void scrollWindow();
  // A line feed as the terminal itself takes it, for bytes written to it
  // as they are.
  void lineFeed();
  // Sends the terminal what changed in the model, when there is one.
  void sendChanges();

  platform::System& system_;
  // Standard output, and the terminal opened for the screen (declared in
  // this order, so it closes first).
  platform::FileHandle output_;
  platform::FileHandle ownTerminal_;
  ScreenCells cells_{};
  int row_ = 1;
  int column_ = 1;
  // The screen's terminal: standard output when it is one, else the
  // terminal opened for the screen; none when neither is open, and the
  // model alone then holds the screen.
  std::optional<TerminalSink> terminal_;
  // Standard output when it is not the terminal: the items go there.
  std::optional<RedirectedSink> redirected_;
};

}  // namespace ages
