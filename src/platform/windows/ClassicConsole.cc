/*
 * Turns a stream of text and control sequences into console calls. showThroughConsoleCalls splits
 * the bytes into runs of plain text, which go out as UTF-16, and single controls or sequences,
 * which are carried out against a fresh reading of the window and cursor. Sequence parameters are
 * parsed into numbers, and the final byte picks the action. The scroll rows and the current
 * attribute outlive a call, so a later write goes on with what an earlier one set. A console call
 * that fails ends the work with false.
 */
#include "platform/windows/ClassicConsole.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/WideText.h"

namespace ages::platform {

namespace {

constexpr char Escape = '\x1b';

// The rows a line feed on the last of them scrolls, counted from 0 in the
// window; bottom < 0 is the window's last row.
struct ScrollRows {
  SHORT top = 0;
  SHORT bottom = -1;
};
ScrollRows scrollRows;

// The console's attribute for a rendition, kept from one write to the next.
WORD attributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// The console's state as read just before one control is carried out. It is not updated when the
// cursor moves, so it serves for that one control.
struct Window {
  HANDLE console;
  CONSOLE_SCREEN_BUFFER_INFO info;
  // srWindow's edges are inclusive: Top 10 and Bottom 34 make 25 rows.
  SHORT rows() const { return static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1); }
  SHORT columns() const { return static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1); }
};

// Splits at semicolons: "12;49" gives 12 and 49, and an empty text gives a single 0. Bytes other
// than digits and semicolons are skipped. A number takes no more digits once it reaches 10000, so
// it stays at 99999 or below and cannot overflow.
std::vector<int> parametersOf(std::string_view text) {
  std::vector<int> numbers{0};
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9' && numbers.back() < 10000) {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

// A missing parameter and an explicit 0 both give the default, so ESC [ H and ESC [ 0 ; 0 H both
// go to row 1, column 1.
int parameterAt(const std::vector<int>& numbers, std::size_t index, int otherwise) {
  return index < numbers.size() && numbers[index] != 0 ? numbers[index] : otherwise;
}

bool moveCursor(const Window& window, int row, int column) {
  // Row and column count from 1 in the window, while the console wants buffer coordinates from 0.
  // With the window's Top at 100, row 12 becomes 111; row 30 in a window of 25 rows is held to 25,
  // giving 124.
  const COORD at{static_cast<SHORT>(window.info.srWindow.Left +
                                    std::clamp(column, 1, static_cast<int>(window.columns())) - 1),
                 static_cast<SHORT>(window.info.srWindow.Top +
                                    std::clamp(row, 1, static_cast<int>(window.rows())) - 1)};
  return ::SetConsoleCursorPosition(window.console, at) != 0;
}

// Blanks the window's cells only, in the current attribute, and leaves the cursor and the rest of
// the buffer alone.
bool clearWindow(const Window& window) {
  DWORD written = 0;
  for (SHORT row = window.info.srWindow.Top; row <= window.info.srWindow.Bottom; ++row) {
    const COORD from{window.info.srWindow.Left, row};
    const auto width = static_cast<DWORD>(window.columns());
    if (::FillConsoleOutputCharacterW(window.console, L' ', width, from, &written) == 0 ||
        ::FillConsoleOutputAttribute(window.console, attributes, width, from, &written) == 0) {
      return false;
    }
  }
  return true;
}

void setRendition(const std::vector<int>& numbers) {
  // ECMA-48's colour order (black, red, green, yellow, blue, magenta, cyan,
  // white) in the console's bits.
  constexpr WORD Colours[] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (const int number : numbers) {
    if (number == 0) {
      attributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    } else if (number == 1) {
      attributes |= FOREGROUND_INTENSITY;
    } else if (number >= 30 && number <= 37) {
      // Only the three colour bits change, so brightness survives: "1;33" from the default 7 gives
      // 15, then 14.
      attributes = static_cast<WORD>((attributes & ~0x07U) | Colours[number - 30]);
    } else if (number >= 40 && number <= 47) {
      attributes = static_cast<WORD>((attributes & ~0x70U) | (Colours[number - 40] << 4U));
    }
  }
}

// A line feed: the next row, or on the scroll rows' last one, those rows
// moved up by one with a blank row below.
bool lineFeed(const Window& window) {
  // The window may be smaller than when the rows were set, so the bottom is held to its last row.
  const SHORT bottom =
      scrollRows.bottom < 0
          ? static_cast<SHORT>(window.rows() - 1)
          : std::min<SHORT>(scrollRows.bottom, static_cast<SHORT>(window.rows() - 1));
  const SHORT row = static_cast<SHORT>(window.info.dwCursorPosition.Y - window.info.srWindow.Top);
  if (row != bottom) {
    // The column stays; only a carriage return goes back to the left edge.
    const COORD next{window.info.dwCursorPosition.X,
                     static_cast<SHORT>(window.info.dwCursorPosition.Y + 1)};
    return ::SetConsoleCursorPosition(window.console, next) != 0;
  }
  const SHORT top = static_cast<SHORT>(window.info.srWindow.Top + scrollRows.top);
  const SMALL_RECT moved{window.info.srWindow.Left, static_cast<SHORT>(top + 1),
                         window.info.srWindow.Right,
                         static_cast<SHORT>(window.info.srWindow.Top + bottom)};
  const CHAR_INFO blank{{L' '}, attributes};
  return ::ScrollConsoleScreenBufferW(window.console, &moved, &moved,
                                      COORD{window.info.srWindow.Left, top}, &blank) != 0;
}

bool carryOutSequence(const Window& window, std::string_view parameters, char final) {
  const std::vector<int> numbers = parametersOf(parameters);
  switch (final) {
    case 'H':
    case 'f':
      return moveCursor(window, parameterAt(numbers, 0, 1), parameterAt(numbers, 1, 1));
    case 'J':
      return parameterAt(numbers, 0, 0) != 2 || clearWindow(window);
    case 'r':
      // "5;20" gives rows 4 to 19. Without parameters the bottom becomes -1, which lineFeed reads
      // as the window's last row.
      scrollRows.top = static_cast<SHORT>(parameterAt(numbers, 0, 1) - 1);
      scrollRows.bottom = static_cast<SHORT>(parameterAt(numbers, 1, 0) - 1);
      return moveCursor(window, 1, 1);
    case 'm':
      setRendition(numbers);
      return ::SetConsoleTextAttribute(window.console, attributes) != 0;
    default:
      return true;
  }
}

bool control(const Window& window, char c) {
  const COORD at = window.info.dwCursorPosition;
  switch (c) {
    case '\r':
      return ::SetConsoleCursorPosition(window.console, COORD{window.info.srWindow.Left, at.Y}) !=
             0;
    case '\n':
      return lineFeed(window);
    case '\b':
      // At the left edge a backspace does nothing and still succeeds; elsewhere it moves the
      // cursor without erasing.
      return at.X <= window.info.srWindow.Left ||
             ::SetConsoleCursorPosition(window.console,
                                        COORD{static_cast<SHORT>(at.X - 1), at.Y}) != 0;
    default:
      return true;
  }
}

bool showText(HANDLE console, std::string_view text) {
  // Each CP437 byte as its own glyph in UTF-16, whatever the console's
  // code page is.
  const std::wstring wide = wideFromCp437(text);
  DWORD written = 0;
  return wide.empty() || ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()),
                                         &written, nullptr) != 0;
}

bool isControl(char c) {
  return c == '\r' || c == '\n' || c == '\b' || c == Escape;
}

}  // namespace

// After a false, whatever came before the refused call is already on the screen.
bool showThroughConsoleCalls(NativeHandle console, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t plain = static_cast<std::size_t>(
        std::find_if(bytes.begin(), bytes.end(), isControl) - bytes.begin());
    if (!showText(console, bytes.substr(0, plain))) {
      return false;
    }
    bytes.remove_prefix(plain);
    if (bytes.empty()) {
      break;
    }
    // Read after the text is written, because the text has moved the cursor.
    Window window{console, {}};
    if (::GetConsoleScreenBufferInfo(console, &window.info) == 0) {
      return false;
    }
    if (bytes.front() != Escape) {
      if (!control(window, bytes.front())) {
        return false;
      }
      bytes.remove_prefix(1);
      continue;
    }
    // ESC [ parameters final, or ESC and one byte; an ESC alone at the end
    // is dropped.
    std::size_t end = 1;
    if (bytes.size() > 1 && bytes[1] == '[') {
      end = 2;
      while (end < bytes.size() && (bytes[end] < '@' || bytes[end] > '~')) {
        ++end;
      }
      if (end < bytes.size() && !carryOutSequence(window, bytes.substr(2, end - 2), bytes[end])) {
        return false;
      }
    }
    // Drops the final byte too, or ESC and its one byte; the limit matters when the bytes end
    // before a final byte.
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  return true;
}

}  // namespace ages::platform
