#pragma once

// The settings of a run, read once from ages.cfg: three setting lines (the
// board name, the directory of the user base, the chart path) and eleven
// colour lines; and the texts the run forms from them, each a value of its
// own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/System.h"
#include "support/RunContext.h"

namespace ages {

// Eleven colour parameters, slots 1 to 11: "3" followed by the first byte of
// a colour line, or "3" alone for an empty line. Slots 1 to 5 colour the
// bars, 6 the title, 7 the heading, 8 the row labels, 9 the ruler, 10 the
// decade digits, 11 the word "Age".
struct ColourTable {
  std::array<std::string, 11> entries;
  [[nodiscard]] const std::string& slot(int number) const {
    return entries.at(static_cast<std::size_t>(number - 1));
  }
};

// The settings as read; nothing formed from them is kept here.
struct AgesConfig {
  std::string boardName;  // line 1, cleaned
  std::string dataDir;    // line 2, cleaned
  std::string chartPath;  // line 3, cleaned, used unchanged
  ColourTable colours;    // lines 4 to 14
};

// Delivers up to buffer.size() more bytes of the file; 0 at its end.
using ConfigByteSource = std::function<std::size_t(std::span<char> buffer)>;

// Whether the source of ages.cfg ends by itself. A file does: the NUL bytes
// dropped from a line do not count toward its length, and the file's end
// ends the line. A stream or a device without a size (a link to /dev/zero)
// may deliver NULs for ever, so there they count, and a line of endless
// NULs ends as any over-long line does.
enum class ConfigSourceEnd : std::uint8_t { FileEnd, Endless };

// Opens ages.cfg in the current directory, reads its first 14 lines into
// boardName, dataDir, chartPath and colours, and closes it. Raises "File not
// found", "Permission denied", "Path/File access error" or "Input past end of
// file"; a line beyond the text limit raises "Illegal function call". The
// run is in no numbered line up to the cut of line 3, then in Setup.
[[nodiscard]] AgesConfig readAgesConfig(platform::System& system, RunContext& context);

// The same reading from any byte source (the file is not opened or closed);
// a failure's report names the source by the given words.
[[nodiscard]] AgesConfig readAgesConfigFrom(RunContext& context, const ConfigByteSource& source,
                                            std::string_view sourceName = "ages.cfg",
                                            ConfigSourceEnd end = ConfigSourceEnd::Endless);

// boardName followed by " User Age Profile".
[[nodiscard]] std::string formTitle(std::string_view boardName);

// The digits of 40 - floor(L / 2), without sign, for a title of L bytes.
[[nodiscard]] std::string titleColumnText(std::string_view title);

// dataDir, a backslash unless it already ends in one, then "users.dat".
[[nodiscard]] std::string formUserBasePath(std::string_view dataDir);

}  // namespace ages
