#pragma once

// What the run shows on the console: the banner on rows 6 and 7 and the
// progress text on row 12. It keeps its own model of the 80 × 25 cells and
// the cursor, and sends the terminal ECMA-48 sequences for each change (no
// colour ever). When standard output is not the terminal, items and line
// ends go to standard output as bytes instead, with a CR LF line end.

#include <array>
#include <string>
#include <string_view>

namespace ages {

struct ScreenSetup {
  int terminalFd = -1;          // where screen changes are sent, -1 for none
  bool outputIsTerminal = true; // items go to the screen, not to outputFd
  int outputFd = 1;             // standard output, for items when redirected
  bool ownsTerminalFd = false;
};

class ConsoleScreen {
 public:
  static constexpr int Rows = 25;
  static constexpr int Columns = 80;

  // Decides once where the screen and the items go: standard output's
  // terminal, else /dev/tty for the screen and standard output for items,
  // else the model alone for the screen.
  static ScreenSetup detect();

  explicit ConsoleScreen(ScreenSetup setup);
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;
  ~ConsoleScreen();

  void clear();
  void showBanner();
  void showProgress(float recordNumber);
  // Raises "Illegal function call" for a row outside 1 to 25 or a column
  // outside 1 to 80.
  void moveTo(int row, int column);
  void writeItem(std::string_view text);
  void lineEnd();

  // Sends any screen change held back to the terminal now, so that whatever
  // is written next stands after it.
  void flush();

  char cell(int row, int column) const;
  std::string rowText(int row) const;
  int cursorRow() const noexcept { return row_; }
  int cursorColumn() const noexcept { return column_; }
  int outputColumn() const noexcept { return outputColumn_; }

 private:
  ScreenSetup setup_;
  std::array<std::array<char, Columns>, Rows> cells_{};
  int row_ = 1;
  int column_ = 1;
  int outputColumn_ = 1;
};

}  // namespace ages
