#pragma once

// The settings of a run, read once from ages.cfg: three setting lines (the
// board name, the directory of the user base, the chart path) and eleven
// colour lines. Read-only once filled.

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace ages {

// Eleven colour parameters, slots 1 to 11: "3" followed by the first byte of
// a colour line, or "3" alone for an empty line. Slots 1 to 5 colour the
// bars, 6 the title, 7 the heading, 8 the row labels, 9 the ruler, 10 the
// decade digits, 11 the word "Age".
struct ColourTable {
  std::array<std::string, 11> entries;
  const std::string& slot(int number) const {
    return entries.at(static_cast<std::size_t>(number - 1));
  }
};

struct AgesConfig {
  std::string boardName;     // line 1, cleaned
  std::string dataDir;       // line 2, cleaned
  std::string chartPath;     // line 3, cleaned, used unchanged
  ColourTable colours;       // lines 4 to 14
  std::string title;         // boardName + " User Age Profile"
  std::string titleColumn;   // digits of the title's screen column
  std::string userBasePath;  // dataDir, a backslash if needed, "users.dat"
};

// Delivers up to buffer.size() more bytes of the file; 0 at its end.
using ConfigByteSource = std::function<std::size_t(std::span<char> buffer)>;

// Opens ages.cfg in the current directory, reads its first 14 lines into
// boardName, dataDir, chartPath and colours, and closes it. Raises "File not
// found", "Permission denied", "Path/File access error" or "Input past end of
// file"; a line beyond the text limit raises "Illegal function call".
AgesConfig readAgesConfig();

// The same reading from any byte source (the file is not opened or closed).
AgesConfig readAgesConfigFrom(const ConfigByteSource& source);

// boardName followed by " User Age Profile".
std::string formTitle(std::string_view boardName);

// The digits of 40 - floor(L / 2), without sign, for a title of L bytes.
std::string titleColumnText(std::string_view title);

// dataDir, a backslash unless it already ends in one, then "users.dat".
std::string formUserBasePath(std::string_view dataDir);

}  // namespace ages
