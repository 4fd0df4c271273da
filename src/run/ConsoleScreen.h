#pragma once

// What the run shows on the console: the banner on rows 6 and 7 and the
// progress text on row 12. It keeps its own model of the 80 × 25 cells and
// the cursor, and sends the terminal ECMA-48 sequences for each change (no
// colour ever). When standard output is not the terminal, items and line
// ends go to standard output as bytes instead, with a CR LF line end.

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/System.h"

namespace ages {

// Where the screen and the items go; decided once at start.
struct ScreenSetup {
  int terminalFd = -1;           // where screen changes are sent, -1 for none
  bool outputIsTerminal = true;  // items go to the screen, not to outputFd
  int outputFd = 1;              // standard output, for items when redirected
  // terminalFd is a real terminal: its echo goes off at the screen's first
  // change, while this process is in its foreground process group.
  bool terminalHasSettings = false;
  // Where the process stood on terminalFd at start. A background job sends
  // it nothing; the model goes on, and is painted once the process is in
  // the foreground again.
  platform::JobStanding standing = platform::JobStanding::Outside;
  // The terminal opened for the screen, closed with it; empty when
  // terminalFd is standard output's or none.
  platform::FileHandle ownedTerminal{};
};

class ConsoleScreen {
 public:
  static constexpr int Rows = 25;
  static constexpr int Columns = 80;
  // The last row of the text window, the area that scrolls.
  static constexpr int WindowRows = 24;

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

  // Takes what happened to the terminal since the screen last looked: after
  // a continue, or when brought to the front without one (which also sets
  // the run's own terminal settings again), and after a resize, the whole
  // screen and the cursor are painted again from the model as soon as the
  // process is in the foreground. Every change sent looks first, with one
  // load; the key prompt calls this while it waits.
  void catchUp();

  // The model: a cell's byte (blank is ' '), a whole row of 80 bytes, and
  // the cursor (column 81 means the row has just been filled).
  char cell(int row, int column) const;
  std::string rowText(int row) const;
  int cursorRow() const noexcept { return row_; }
  int cursorColumn() const noexcept { return column_; }
  // The column of the next byte on a redirected standard output.
  int outputColumn() const noexcept { return outputColumn_; }

 private:
  // The columns of a row changed since they were last sent; empty when
  // last < first.
  struct Span {
    int first = Columns + 1;
    int last = 0;
  };

  void takeTerminalEvents();
  void learnStandingAgainNowAndThen();
  void place(int row, int column);
  void putItem(std::string_view text);
  void putByte(char byte);
  void endLine();
  void scrollWindow();
  // A line feed as the terminal itself takes it, for bytes written to it
  // as they are.
  void lineFeed();
  bool hasScreen() const noexcept { return setup_.terminalFd >= 0; }
  bool anyChangeHeld() const;
  // Marks every cell to be sent again after an erase, for a terminal that
  // was not sent the changes made while the process was in the background.
  void holdWholeScreen();
  // Forms the held-back clear and cell changes into stream_.
  void formChanges();
  // Forms everything held back, the cursor included, and sends it in one write.
  void sendChanges();

  platform::System& system_;
  ScreenSetup setup_;
  const std::atomic<unsigned>& terminalEvents_;
  // Where the process stands on the screen's terminal: learned at start and
  // after each continue (a job in the foreground leaves it only by a stop),
  // never per change sent in the foreground.
  platform::JobStanding standing_;
  // When standing_ was last learned, for a background job, which looks again
  // now and then: a shell moves a running background job to the foreground
  // without continuing it (there is no stop to continue from).
  std::chrono::steady_clock::time_point standingLearnedAt_;
  std::array<std::array<char, Columns>, Rows> cells_{};
  int row_ = 1;
  int column_ = 1;
  int outputColumn_ = 1;

  // What the terminal has not been sent yet.
  bool clearHeld_ = false;
  std::array<Span, Rows> changed_{};
  // The terminal's cursor as last sent; 0 when it is not known.
  int shownRow_ = 0;
  int shownColumn_ = 0;
  bool sentOnce_ = false;
  // The terminal was cleared by this screen, so the model is what it shows;
  // before that every byte put is sent, blank or not.
  bool terminalKnown_ = false;
  // The terminal does not show the model: changes were skipped while the
  // process was in the background, or it was resized, or the process was
  // continued after a stop (the shell wrote on it meanwhile).
  bool terminalBehind_ = false;
  bool echoTurnedOff_ = false;
  std::string stream_;
};

}  // namespace ages
