// The 80 x 25 screen on the memory system: its model of cells and cursor,
// the bytes it sends a terminal that shows standard output, what a
// redirected standard output and the controlling terminal each receive, and
// the screen of a job on its terminal, replayed on a VT100-style terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "harness/CaseNames.h"
#include "harness/ControlSequence.h"
#include "harness/FaultySystem.h"
#include "harness/MemoryBoard.h"
#include "harness/MemorySystem.h"
#include "harness/Raised.h"
#include "run/ConsoleScreen.h"
#include "support/NumText.h"
#include "support/RunError.h"

namespace ages {
namespace {

using test::Banner1;
using test::Banner2;

std::string padded(std::string_view text) {
  std::string row(text);
  row.resize(ConsoleScreen::Columns, ' ');
  return row;
}

// What the memory system kept of the write calls to one of its streams:
// every write call arrives as one text, so tests can count them.
class Capture {
 public:
  Capture(test::MemorySystem& system, test::MemorySystem::Stream stream)
      : system_(system), stream_(stream) {}

  // The texts written since the last call, one per write call.
  std::vector<std::string> writes() { return system_.takeWrites(stream_); }

  std::string bytes() {
    std::string all;
    for (const std::string& message : writes()) {
      all += message;
    }
    return all;
  }

 private:
  test::MemorySystem& system_;
  test::MemorySystem::Stream stream_;
};

// The screen a run sets up on the memory system: standard output a
// terminal, or redirected with or without a controlling terminal.
ScreenSetup detectedOn(test::MemorySystem& system, bool outputIsTerminal,
                       bool controllingTerminal) {
  system.setStandardStreamsAreTerminals(false, outputIsTerminal);
  system.setControllingTerminal(controllingTerminal);
  return ConsoleScreen::detect(system);
}

// A VT100-style terminal of 80 × 25 cells that understands exactly the
// sequences a screen may send: printable bytes with automatic wrap at the
// margin, CR, LF, cursor position, erase display and the scrolling region.
// Anything else is recorded as a fault, so a colour sequence or a stray
// control byte fails the test that replays it.
class Terminal {
 public:
  Terminal() {
    for (auto& row : cells_) {
      row.fill(' ');
    }
  }

  void feed(std::string_view bytes) {
    for (const char byte : bytes) {
      take(static_cast<unsigned char>(byte));
    }
  }

  std::string rowText(int row) const {
    const auto& cells = cells_[static_cast<std::size_t>(row - 1)];
    return {cells.begin(), cells.end()};
  }
  int row() const { return row_; }
  int column() const { return column_; }
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  void take(unsigned char byte) {
    if (state_ == State::Escape) {
      if (byte == '[') {
        state_ = State::Csi;
        params_.clear();
      } else {
        faults_.push_back("ESC " + std::string(1, static_cast<char>(byte)));
        state_ = State::Ground;
      }
      return;
    }
    if (state_ == State::Csi) {
      if ((byte >= '0' && byte <= '9') || byte == ';') {
        params_ += static_cast<char>(byte);
        return;
      }
      state_ = State::Ground;
      perform(static_cast<char>(byte));
      return;
    }
    if (byte == 27) {
      state_ = State::Escape;
    } else if (byte == '\r') {
      column_ = 1;
      wrapPending_ = false;
    } else if (byte == '\n') {
      lineFeed();
    } else if (byte >= 32 && byte != 127) {
      print(static_cast<char>(byte));
    } else {
      faults_.push_back("control byte " + std::to_string(byte));
    }
  }

  void perform(char final) {
    const std::vector<int> values = test::sequenceNumbers(params_);
    wrapPending_ = false;
    switch (final) {
      case 'H':
        row_ = std::clamp(test::sequenceNumberOr(values, 0, 1), 1, ConsoleScreen::Rows);
        column_ = std::clamp(test::sequenceNumberOr(values, 1, 1), 1, ConsoleScreen::Columns);
        return;
      case 'J':
        if (values[0] == 2) {
          for (auto& row : cells_) {
            row.fill(' ');
          }
          return;
        }
        break;
      case 'r':
        top_ = test::sequenceNumberOr(values, 0, 1);
        bottom_ = test::sequenceNumberOr(values, 1, ConsoleScreen::Rows);
        row_ = 1;
        column_ = 1;
        return;
      default:
        break;
    }
    faults_.push_back("CSI " + params_ + final);
  }

  void print(char byte) {
    if (wrapPending_) {
      column_ = 1;
      lineFeed();
    }
    cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = byte;
    if (column_ == ConsoleScreen::Columns) {
      wrapPending_ = true;
    } else {
      ++column_;
    }
  }

  void lineFeed() {
    wrapPending_ = false;
    if (row_ == bottom_) {
      for (int row = top_; row < bottom_; ++row) {
        cells_[static_cast<std::size_t>(row - 1)] = cells_[static_cast<std::size_t>(row)];
      }
      cells_[static_cast<std::size_t>(bottom_ - 1)].fill(' ');
    } else if (row_ < ConsoleScreen::Rows) {
      ++row_;
    }
  }

  enum class State { Ground, Escape, Csi };
  State state_ = State::Ground;
  std::string params_;
  std::array<std::array<char, ConsoleScreen::Columns>, ConsoleScreen::Rows> cells_{};
  int row_ = 1;
  int column_ = 1;
  bool wrapPending_ = false;
  int top_ = 1;
  int bottom_ = ConsoleScreen::Rows;
  std::vector<std::string> faults_;
};

// A screen whose terminal is standard output, and a terminal that replays it.
class ScreenOnTerminal : public ::testing::Test {
 protected:
  ScreenOnTerminal() : screen_(system_, detectedOn(system_, true, false)) {}

  // Replays what the terminal received and checks that it shows exactly the
  // model: every cell, and the cursor (never beyond column 80).
  void expectTerminalShowsModel() {
    terminal_.feed(capture_.bytes());
    EXPECT_EQ(terminal_.faults(), std::vector<std::string>{});
    for (int row = 1; row <= ConsoleScreen::Rows; ++row) {
      EXPECT_EQ(terminal_.rowText(row), screen_.rowText(row)) << "row " << row;
    }
    EXPECT_EQ(terminal_.row(), screen_.cursorRow());
    EXPECT_EQ(terminal_.column(), std::min(screen_.cursorColumn(), ConsoleScreen::Columns));
  }

  test::MemorySystem system_;
  Capture capture_{system_, test::MemorySystem::Stream::StandardOutput};
  ConsoleScreen screen_;
  Terminal terminal_;
};

// A screen with no terminal at all: the model alone.
class ScreenModel : public ::testing::Test {
 protected:
  ConsoleScreen screen_{test::hostSystem(), ScreenSetup{}};
};

TEST_F(ScreenModel, ClearBlanksEveryRowAndHomesTheCursor) {
  screen_.moveTo(25, 70);
  screen_.writeItem("bottom row");
  screen_.moveTo(3, 1);
  screen_.writeItem("some text");
  screen_.clear();
  for (int row = 1; row <= ConsoleScreen::Rows; ++row) {
    EXPECT_EQ(screen_.rowText(row), std::string(80, ' ')) << "row " << row;
  }
  EXPECT_EQ(screen_.cursorRow(), 1);
  EXPECT_EQ(screen_.cursorColumn(), 1);
}

TEST_F(ScreenModel, BannerStandsOnRowsSixAndSeven) {
  screen_.clear();
  screen_.showBanner();
  EXPECT_EQ(screen_.rowText(6), padded(Banner1));
  EXPECT_EQ(screen_.rowText(7), padded(Banner2));
  EXPECT_EQ(screen_.rowText(6).find_first_not_of(' '), 26U);
  EXPECT_EQ(screen_.rowText(7).find_first_not_of(' '), 23U);
  for (const int row : {1, 5, 8, 12, 25}) {
    EXPECT_EQ(screen_.rowText(row), std::string(80, ' ')) << "row " << row;
  }
  EXPECT_EQ(screen_.cursorRow(), 8);
  EXPECT_EQ(screen_.cursorColumn(), 1);
}

struct ProgressCase {
  float recordNumber;
  std::string_view text;  // from column 30
  int lastColumn;
};
void PrintTo(const ProgressCase& c, std::ostream* os) {
  *os << "record " << c.recordNumber;
}

class ProgressText : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressText, StandsFromColumnThirtyOfRowTwelve) {
  const ProgressCase& c = GetParam();
  ConsoleScreen screen{test::hostSystem(), ScreenSetup{}};
  screen.clear();
  screen.showBanner();
  screen.showProgress(c.recordNumber);
  const std::string row = screen.rowText(12);
  EXPECT_EQ(row.substr(29, c.text.size()), c.text);
  EXPECT_EQ(29 + static_cast<int>(c.text.size()), c.lastColumn);
  EXPECT_EQ(row.substr(0, 29), std::string(29, ' '));
  EXPECT_EQ(row.substr(static_cast<std::size_t>(c.lastColumn)),
            std::string(static_cast<std::size_t>(80 - c.lastColumn), ' '));
  EXPECT_EQ(screen.cursorRow(), 12);
  EXPECT_EQ(screen.cursorColumn(), c.lastColumn + 1);
  // The banner is untouched.
  EXPECT_EQ(screen.rowText(6), padded(Banner1));
}

INSTANTIATE_TEST_SUITE_P(Worked, ProgressText,
                         ::testing::Values(ProgressCase{10, "Processing User: 10 ", 49},
                                           ProgressCase{100, "Processing User: 100 ", 50},
                                           ProgressCase{12345, "Processing User: 12345 ", 52}),
                         test::PrintedCaseName());

TEST_F(ScreenModel, EachProgressTextCoversThePreviousOne) {
  screen_.clear();
  for (int n = 10; n <= 1000; n += 10) {
    screen_.showProgress(static_cast<float>(n));
  }
  EXPECT_EQ(screen_.rowText(12), padded(std::string(29, ' ') + "Processing User: 1000 "));
  EXPECT_EQ(screen_.cursorColumn(), 30 + 22);
  // The progress display never scrolls: nothing left row 12.
  EXPECT_EQ(screen_.rowText(11), std::string(80, ' '));
  EXPECT_EQ(screen_.rowText(13), std::string(80, ' '));
}

struct RoomCase {
  int column;          // where the item starts
  std::size_t length;  // of an item of 'x'
  int rowAfter;        // the cursor afterwards, starting on row 3
  int columnAfter;
  int firstColumnOnRow3;  // 0 when row 3 stays blank
};
void PrintTo(const RoomCase& c, std::ostream* os) {
  *os << c.length << " bytes from column " << c.column;
}

class RoomCheck : public ::testing::TestWithParam<RoomCase> {};

TEST_P(RoomCheck, BreaksTheLineOnlyWhenTheItemDoesNotFit) {
  const RoomCase& c = GetParam();
  ConsoleScreen screen{test::hostSystem(), ScreenSetup{}};
  screen.clear();
  screen.moveTo(3, c.column);
  screen.writeItem(std::string(c.length, 'x'));
  EXPECT_EQ(screen.cursorRow(), c.rowAfter);
  EXPECT_EQ(screen.cursorColumn(), c.columnAfter);
  const std::size_t onRow3 = screen.rowText(3).find('x');
  EXPECT_EQ(onRow3 == std::string::npos ? 0 : static_cast<int>(onRow3) + 1, c.firstColumnOnRow3);
  // Every byte was placed once, on row 3 and the rows after it.
  std::size_t placed = 0;
  for (int row = 1; row <= ConsoleScreen::Rows; ++row) {
    const std::string text = screen.rowText(row);
    placed += static_cast<std::size_t>(std::count(text.begin(), text.end(), 'x'));
  }
  EXPECT_EQ(placed, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RoomCheck,
    ::testing::Values(RoomCase{70, 11, 3, 81, 70},  // fits exactly: column 81 after
                      RoomCase{70, 12, 4, 13, 0},   // one too long: a line end first
                      RoomCase{1, 80, 3, 81, 1},    // a whole row
                      RoomCase{1, 100, 4, 21, 1},   // column 1: no line end first; wraps
                      RoomCase{80, 1, 3, 81, 80},   // the last cell
                      RoomCase{80, 2, 4, 3, 0},     // no room for two
                      RoomCase{5, 200, 6, 41, 0}),
    test::PrintedCaseName());  // too long anywhere: new row, then wraps

TEST_F(ScreenModel, AByteAfterAFullRowGoesToTheNextRow) {
  screen_.clear();
  screen_.moveTo(3, 71);
  screen_.writeItem("0123456789");
  EXPECT_EQ(screen_.cursorColumn(), 81);
  screen_.writeItem("");
  EXPECT_EQ(screen_.cursorRow(), 3);
  EXPECT_EQ(screen_.cursorColumn(), 81);
  screen_.writeItem("y");
  EXPECT_EQ(screen_.cursorRow(), 4);
  EXPECT_EQ(screen_.cursorColumn(), 2);
  EXPECT_EQ(screen_.cell(4, 1), 'y');
  EXPECT_EQ(screen_.cell(3, 80), '9');
}

TEST_F(ScreenModel, LineEndMovesToTheNextRow) {
  screen_.clear();
  screen_.moveTo(10, 40);
  screen_.lineEnd();
  EXPECT_EQ(screen_.cursorRow(), 11);
  EXPECT_EQ(screen_.cursorColumn(), 1);
}

// Fills rows 1 to 25 with their own numbers, so a scroll shows in the texts.
void numberEveryRow(ConsoleScreen& screen) {
  screen.clear();
  for (int row = 1; row <= ConsoleScreen::Rows; ++row) {
    screen.moveTo(row, 1);
    screen.writeItem("row " + std::to_string(row));
  }
}

class ScrollAt : public ::testing::TestWithParam<int> {};

TEST_P(ScrollAt, ScrollsRowsOneToTwentyFourAndKeepsRowTwentyFive) {
  ConsoleScreen screen{test::hostSystem(), ScreenSetup{}};
  numberEveryRow(screen);
  screen.moveTo(GetParam(), 20);
  screen.lineEnd();
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(screen.rowText(row), padded("row " + std::to_string(row + 1))) << "row " << row;
  }
  EXPECT_EQ(screen.rowText(24), std::string(80, ' '));
  EXPECT_EQ(screen.rowText(25), padded("row 25"));
}

INSTANTIATE_TEST_SUITE_P(LastRows, ScrollAt, ::testing::Values(24, 25), test::PrintedCaseName());

TEST_F(ScreenModel, AnItemThatFillsRowTwentyFourScrollsBeforeTheNextByte) {
  numberEveryRow(screen_);
  screen_.moveTo(24, 1);
  screen_.writeItem(std::string(81, 'z'));
  EXPECT_EQ(screen_.rowText(23), std::string(80, 'z'));
  EXPECT_EQ(screen_.rowText(24), padded("z"));
  EXPECT_EQ(screen_.rowText(25), padded("row 25"));
  EXPECT_EQ(screen_.rowText(1), padded("row 2"));
  EXPECT_EQ(screen_.cursorRow(), 24);
  EXPECT_EQ(screen_.cursorColumn(), 2);
}

struct Position {
  int row;
  int column;
};
void PrintTo(const Position& p, std::ostream* os) {
  *os << "row " << p.row << " column " << p.column;
}

class MoveToOffScreen : public ::testing::TestWithParam<Position> {};

TEST_P(MoveToOffScreen, RaisesIllegalFunctionCallAndKeepsTheCursor) {
  ConsoleScreen screen{test::hostSystem(), ScreenSetup{}};
  screen.moveTo(7, 9);
  EXPECT_EQ(test::raisedNumber([&] { screen.moveTo(GetParam().row, GetParam().column); }),
            static_cast<int>(ErrorNumber::IllegalFunctionCall))
      << "for " << GetParam().row << "," << GetParam().column;
  EXPECT_EQ(screen.cursorRow(), 7);
  EXPECT_EQ(screen.cursorColumn(), 9);
}

INSTANTIATE_TEST_SUITE_P(Limits, MoveToOffScreen,
                         ::testing::Values(Position{0, 1}, Position{26, 1}, Position{1, 0},
                                           Position{1, 81}, Position{-1, 40}, Position{12, 200}),
                         test::PrintedCaseName());

class MoveToOnScreen : public ::testing::TestWithParam<Position> {};

TEST_P(MoveToOnScreen, PlacesTheCursor) {
  ConsoleScreen screen{test::hostSystem(), ScreenSetup{}};
  screen.moveTo(GetParam().row, GetParam().column);
  EXPECT_EQ(screen.cursorRow(), GetParam().row);
  EXPECT_EQ(screen.cursorColumn(), GetParam().column);
}

INSTANTIATE_TEST_SUITE_P(Corners, MoveToOnScreen,
                         ::testing::Values(Position{1, 1}, Position{1, 80}, Position{25, 1},
                                           Position{25, 80}),
                         test::PrintedCaseName());

TEST_F(ScreenOnTerminal, ClearErasesTheDisplayAndHomesTheCursor) {
  screen_.moveTo(5, 5);
  screen_.writeItem("left over");
  capture_.writes();
  screen_.clear();
  const std::vector<std::string> writes = capture_.writes();
  ASSERT_EQ(writes.size(), 1U);
  EXPECT_NE(writes[0].find("\x1b[2J"), std::string::npos);
  const bool homed = writes[0].ends_with("\x1b[H") || writes[0].ends_with("\x1b[1;1H");
  EXPECT_TRUE(homed) << writes[0];
}

TEST_F(ScreenOnTerminal, ShowsTheBannerAndTheProgressAsTheModelHoldsThem) {
  screen_.clear();
  expectTerminalShowsModel();
  screen_.showBanner();
  expectTerminalShowsModel();
  // Every progress text is sent; the terminal takes them as they come.
  for (int n = 10; n <= 5000; n += 10) {
    screen_.showProgress(static_cast<float>(n));
    terminal_.feed(capture_.bytes());
    EXPECT_EQ(terminal_.rowText(12).substr(29, 17 + std::to_string(n).size()),
              "Processing User: " + std::to_string(n))
        << n;
  }
  expectTerminalShowsModel();
  EXPECT_EQ(terminal_.rowText(12).substr(29, 22), "Processing User: 5000 ");
}

TEST_F(ScreenOnTerminal, EachItemReachesTheTerminalInOneWrite) {
  screen_.clear();
  screen_.moveTo(3, 10);
  capture_.writes();
  screen_.writeItem("Quimbrel");
  const std::vector<std::string> writes = capture_.writes();
  ASSERT_EQ(writes.size(), 1U);
  EXPECT_NE(writes[0].find("Quimbrel"), std::string::npos);
  // A long item that wraps onto the next row is still one write.
  screen_.moveTo(20, 50);
  capture_.writes();
  screen_.writeItem(std::string(120, 'w'));
  EXPECT_EQ(capture_.writes().size(), 1U);
}

// Operations in an order that exercises every rule, with a check of the
// terminal after each one.
TEST_F(ScreenOnTerminal, KeepsMatchingTheModelThroughWrapsAndScrolls) {
  numberEveryRow(screen_);
  expectTerminalShowsModel();
  const std::vector<Position> starts{{24, 1}, {25, 30}, {24, 75}, {10, 80}, {23, 2}, {25, 80}};
  for (const Position& start : starts) {
    screen_.moveTo(start.row, start.column);
    expectTerminalShowsModel();
    screen_.writeItem("abcdefghij");
    expectTerminalShowsModel();
    screen_.writeItem(std::string(90, 'q'));
    expectTerminalShowsModel();
    screen_.lineEnd();
    expectTerminalShowsModel();
  }
  screen_.moveTo(24, 71);
  screen_.writeItem("0123456789");
  expectTerminalShowsModel();
  EXPECT_EQ(screen_.cursorColumn(), 81);
  EXPECT_EQ(terminal_.column(), 80);
  screen_.lineEnd();
  expectTerminalShowsModel();
  screen_.showProgress(70);
  screen_.flush();
  expectTerminalShowsModel();
}

TEST_F(ScreenOnTerminal, ProgressChangesHeldBackAreSentByFlush) {
  screen_.clear();
  screen_.showBanner();
  screen_.showProgress(10);
  screen_.showProgress(20);
  screen_.flush();
  expectTerminalShowsModel();
  // With nothing held back, flush still places the cursor, in case the
  // terminal moved it by itself (its echo of a key).
  terminal_.feed("^C");
  screen_.flush();
  const std::vector<std::string> writes = capture_.writes();
  ASSERT_EQ(writes.size(), 1U);
  EXPECT_EQ(writes[0], "\x1b[12;50H");
  terminal_.feed(writes[0]);
  EXPECT_EQ(terminal_.column(), 50);
}

TEST_F(ScreenOnTerminal, EachProgressTextIsOneWriteOfTheCellsThatChanged) {
  screen_.clear();
  screen_.showBanner();
  screen_.showProgress(10);
  capture_.writes();
  const struct {
    int n;
    const char* sent;  // the cells from the first changed digit to the cursor
  } steps[] = {{20, "\x1b[12;47H20 "},  {30, "\x1b[12;47H30 "},   {100, "\x1b[12;47H100 "},
               {110, "\x1b[12;48H10 "}, {990, "\x1b[12;47H990 "}, {1000, "\x1b[12;47H1000 "}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.n);
    screen_.showProgress(static_cast<float>(step.n));
    const std::vector<std::string> writes = capture_.writes();
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(writes[0], step.sent);
    terminal_.feed(writes[0]);
  }
}

TEST_F(ScreenOnTerminal, NeverSendsAColour) {
  numberEveryRow(screen_);
  screen_.showBanner();
  for (int n = 10; n <= 300; n += 10) {
    screen_.showProgress(static_cast<float>(n));
  }
  screen_.moveTo(25, 1);
  screen_.writeItem(std::string(200, 'c'));
  screen_.lineEnd();
  screen_.flush();
  screen_.clear();
  const std::string stream = capture_.bytes();
  // Every control sequence ends in a byte 64 to 126; "m" would select a
  // graphic rendition.
  std::size_t sequences = 0;
  for (std::size_t at = stream.find("\x1b["); at != std::string::npos;
       at = stream.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < stream.size() && (stream[end] < 64 || stream[end] > 126)) {
      ++end;
    }
    ASSERT_LT(end, stream.size());
    EXPECT_NE(stream[end], 'm') << stream.substr(at, end - at + 1);
    ++sequences;
  }
  EXPECT_GT(sequences, 0U);
}

TEST_F(ScreenOnTerminal, AControlByteInAnItemDoesNotActOnTheTerminal) {
  screen_.clear();
  screen_.moveTo(4, 1);
  screen_.writeItem("a\x1b[31mb\r\n");
  EXPECT_EQ(screen_.cell(4, 2), '\x1b');
  EXPECT_EQ(screen_.cursorColumn(), 10);
  terminal_.feed(capture_.bytes());
  EXPECT_EQ(terminal_.faults(), std::vector<std::string>{});
  EXPECT_EQ(terminal_.rowText(4).substr(0, 9), "a?[31mb??");
  EXPECT_EQ(terminal_.row(), 4);
  EXPECT_EQ(terminal_.column(), 10);
}

// Standard output is not the terminal: items and line ends go to it as
// bytes, the screen gets the clear and the cursor moves only.
class RedirectedOutput : public ::testing::Test {
 protected:
  RedirectedOutput() : screen_(system_, detectedOn(system_, false, true)) {}

  test::MemorySystem system_;
  Capture tty_{system_, test::MemorySystem::Stream::Terminal};
  Capture output_{system_, test::MemorySystem::Stream::StandardOutput};
  ConsoleScreen screen_;
};

TEST_F(RedirectedOutput, BannerLinesEndWithCarriageReturnAndLineFeed) {
  screen_.clear();
  screen_.showBanner();
  const std::vector<std::string> writes = output_.writes();
  EXPECT_EQ(writes,
            (std::vector<std::string>{std::string(Banner1), "\r\n", std::string(Banner2), "\r\n"}));
  EXPECT_EQ(screen_.outputColumn(), 1);
  // The screen itself shows nothing but the cleared cells.
  for (int row = 1; row <= ConsoleScreen::Rows; ++row) {
    EXPECT_EQ(screen_.rowText(row), std::string(80, ' ')) << "row " << row;
  }
}

TEST_F(RedirectedOutput, ProgressItemsShareALineUntilOneWouldPassColumnEighty) {
  for (int n = 10; n <= 50; n += 10) {
    screen_.showProgress(static_cast<float>(n));
  }
  EXPECT_EQ(output_.bytes(),
            "Processing User: 10 Processing User: 20 Processing User: 30 Processing User: 40 "
            "\r\nProcessing User: 50 ");
  EXPECT_EQ(screen_.outputColumn(), 21);
}

TEST_F(RedirectedOutput, TheLineEndCanFallBetweenLabelAndNumber) {
  for (int n = 100; n <= 130; n += 10) {
    screen_.showProgress(static_cast<float>(n));
  }
  EXPECT_EQ(output_.bytes(),
            "Processing User: 100 Processing User: 110 Processing User: 120 Processing User:"
            "\r\n 130 ");
}

TEST_F(RedirectedOutput, AnInsertedLineEndAndItsItemAreOneWrite) {
  screen_.writeItem(std::string(75, 'a'));
  output_.writes();
  screen_.writeItem("Processing User:");
  EXPECT_EQ(output_.writes(), std::vector<std::string>{"\r\nProcessing User:"});
  // An item longer than a line at column 1 goes out whole, with no line end.
  screen_.lineEnd();
  output_.writes();
  screen_.writeItem(std::string(100, 'b'));
  EXPECT_EQ(output_.writes(), std::vector<std::string>{std::string(100, 'b')});
  EXPECT_EQ(screen_.outputColumn(), 101);
  // Past column 80 every further item starts a new line.
  screen_.writeItem("c");
  EXPECT_EQ(output_.writes(), std::vector<std::string>{"\r\nc"});
  EXPECT_EQ(screen_.outputColumn(), 2);
}

TEST_F(RedirectedOutput, TheScreenGetsOnlyTheClearAndTheCursor) {
  screen_.clear();
  screen_.showBanner();
  for (int n = 10; n <= 200; n += 10) {
    screen_.showProgress(static_cast<float>(n));
  }
  screen_.flush();
  Terminal terminal;
  terminal.feed(tty_.bytes());
  EXPECT_EQ(terminal.faults(), std::vector<std::string>{});
  for (int row = 1; row <= ConsoleScreen::Rows; ++row) {
    EXPECT_EQ(terminal.rowText(row), std::string(80, ' ')) << "row " << row;
  }
  EXPECT_EQ(terminal.row(), 12);
  EXPECT_EQ(terminal.column(), 30);
  EXPECT_EQ(screen_.cursorRow(), 12);
  EXPECT_EQ(screen_.cursorColumn(), 30);
  // Standard output never carries an escape sequence.
  EXPECT_EQ(output_.bytes().find('\x1b'), std::string::npos);
}

TEST(RedirectedWithoutScreen, StillWritesTheItems) {
  test::MemorySystem system;
  Capture output{system, test::MemorySystem::Stream::StandardOutput};
  ConsoleScreen screen{system, detectedOn(system, false, false)};
  screen.clear();
  screen.showBanner();
  screen.showProgress(10);
  EXPECT_EQ(output.bytes(),
            std::string(Banner1) + "\r\n" + std::string(Banner2) + "\r\n" + "Processing User: 10 ");
}

// A screen on standard output's terminal in a system kept in memory, whose
// standing on the terminal and whose terminal events the test sets; every
// byte for the terminal lands in the system's standard output.
class ScreenOnJobTerminal : public ::testing::Test {
 protected:
  ScreenOnJobTerminal() { system_.setStandardStreamsAreTerminals(true, true); }

  // The bytes the terminal was sent since the last call.
  std::string sent() {
    const std::string& all = system_.standardOutput();
    std::string news = all.substr(seen_);
    seen_ = all.size();
    return news;
  }

  // Replays bytes on a terminal that shows something else entirely, and
  // checks that it then shows exactly the model, cursor included.
  static void expectPaintsTheModel(const ConsoleScreen& screen, const std::string& bytes) {
    Terminal terminal;
    terminal.feed(
        std::string(static_cast<std::size_t>(ConsoleScreen::Rows) * ConsoleScreen::Columns, '#'));
    terminal.feed(bytes);
    EXPECT_EQ(terminal.faults(), std::vector<std::string>{});
    for (int row = 1; row <= ConsoleScreen::Rows; ++row) {
      EXPECT_EQ(terminal.rowText(row), screen.rowText(row)) << "row " << row;
    }
    EXPECT_EQ(terminal.row(), screen.cursorRow());
    EXPECT_EQ(terminal.column(), std::min(screen.cursorColumn(), ConsoleScreen::Columns));
  }

  void showWalk(ConsoleScreen& screen) {
    screen.clear();
    screen.showBanner();
    screen.showProgress(10);
  }

  test::MemorySystem system_;
  std::size_t seen_ = 0;
};

TEST_F(ScreenOnJobTerminal, AfterAResizeOrAContinueTheWholeScreenIsPaintedAgain) {
  for (const unsigned event : {platform::TerminalResized, platform::TerminalContinued}) {
    SCOPED_TRACE(event);
    ConsoleScreen screen(system_, ConsoleScreen::detect(system_));
    showWalk(screen);
    (void)sent();
    // Nothing is sent at the event itself; the next change brings the whole
    // screen, not only the digits that changed.
    system_.noteTerminalEvents(event);
    screen.showProgress(20);
    expectPaintsTheModel(screen, sent());
    // Then only the changes again.
    screen.showProgress(30);
    EXPECT_EQ(sent().find("\x1b[2J"), std::string::npos);
  }
}

TEST_F(ScreenOnJobTerminal, ABackgroundJobSendsNothingUntilItIsInFrontAgain) {
  system_.setBackgroundJob(true);
  ConsoleScreen screen(system_, ConsoleScreen::detect(system_));
  showWalk(screen);
  screen.showProgress(20);
  EXPECT_EQ(sent(), "");
  // The model went on all the same.
  EXPECT_EQ(screen.rowText(6), padded(Banner1));
  EXPECT_EQ(screen.rowText(12).substr(29, 20), "Processing User: 20 ");
  // Brought to the front and continued, it paints the whole screen.
  system_.setBackgroundJob(false);
  system_.noteTerminalEvents(platform::TerminalContinued);
  screen.showProgress(30);
  expectPaintsTheModel(screen, sent());
}

TEST_F(ScreenOnJobTerminal, AfterAWriteCutShortTheWholeScreenIsPaintedAgain) {
  // The terminal of the memory system, every write passed on to it.
  test::FaultySettings onTerminal;
  onTerminal.detached = false;
  onTerminal.captureStandardOutput = false;
  // The writes of the walk shown, counted on a system that loses none.
  long walkWrites = 0;
  {
    test::FaultySystem counting(system_, {}, onTerminal);
    ConsoleScreen screen(counting, ConsoleScreen::detect(counting));
    showWalk(screen);
    walkWrites = counting.callCount(test::CallKind::StandardOutput);
  }
  (void)sent();
  // The next write stores nothing, as a break ends a write to a terminal
  // that takes nothing more; the one after it brings the whole screen.
  test::FaultySystem losing(system_,
                            {test::FaultRule{test::CallKind::StandardOutput, walkWrites + 1, "",
                                             test::FaultAction::Fail}},
                            onTerminal);
  ConsoleScreen screen(losing, ConsoleScreen::detect(losing));
  showWalk(screen);
  expectPaintsTheModel(screen, sent());
  screen.showProgress(20);
  EXPECT_EQ(sent(), "");
  screen.showProgress(30);
  expectPaintsTheModel(screen, sent());
  // Then only the changes again.
  screen.showProgress(40);
  EXPECT_EQ(sent(), "\x1b[12;47H40 ");
}

TEST_F(ScreenOnJobTerminal, TheReportAndThePromptAreWrittenAsTheyAreAndStandInTheModel) {
  const std::string report =
      "\r\nType mismatch in line 50 of module AGES     at address 0001:0002\r\n";
  const std::string prompt = "\r\nHit any key to return to system";
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "in the background" : "in front");
    system_.setBackgroundJob(background);
    ConsoleScreen screen(system_, ConsoleScreen::detect(system_));
    showWalk(screen);
    screen.flush();
    (void)sent();
    screen.writeOutput(report);
    screen.writeOutput(prompt);
    // Their bytes alone, with no cursor sequence before them.
    EXPECT_EQ(sent(), report + prompt);
    EXPECT_EQ(screen.rowText(13), padded(report.substr(2, report.size() - 4)));
    EXPECT_EQ(screen.rowText(15), padded(prompt.substr(2)));
    EXPECT_EQ(screen.cursorRow(), 15);
    EXPECT_EQ(screen.cursorColumn(), static_cast<int>(prompt.size()) - 2 + 1);
    // Painted again, the screen shows them where they stood.
    system_.setBackgroundJob(false);
    system_.noteTerminalEvents(platform::TerminalContinued);
    screen.paintAgain();
    expectPaintsTheModel(screen, sent());
  }
}

TEST_F(ScreenOnJobTerminal, OutputOnTheLastRowScrollsTheWholeScreenAsTheTerminalDoes) {
  ConsoleScreen screen(system_, ConsoleScreen::detect(system_));
  screen.clear();
  screen.moveTo(25, 1);
  screen.writeItem("row 25");
  screen.moveTo(1, 1);
  screen.writeItem("row 1");
  screen.moveTo(25, 7);
  screen.writeOutput("\r\nnext");
  EXPECT_EQ(screen.rowText(24), padded("row 25"));
  EXPECT_EQ(screen.rowText(25), padded("next"));
  EXPECT_EQ(screen.rowText(1), padded(""));
  // A terminal that was sent everything shows the same.
  system_.noteTerminalEvents(platform::TerminalResized);
  screen.paintAgain();
  Terminal terminal;
  terminal.feed(system_.standardOutput());
  for (int row = 1; row <= ConsoleScreen::Rows; ++row) {
    EXPECT_EQ(terminal.rowText(row), screen.rowText(row)) << "row " << row;
  }
}

}  // namespace
}  // namespace ages
