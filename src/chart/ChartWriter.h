#pragma once

// The chart file: opened before the scan, written once after it, closed in
// the end step of every run. The opening decides which file it may be; the
// stream of writes and the way they reach the file are ChartStream and
// ChartFile.

#include <string>
#include <string_view>

#include "chart/ChartFile.h"
#include "chart/ChartLayout.h"
#include "config/AgesConfig.h"
#include "platform/System.h"
#include "support/JobControl.h"
#include "support/PathText.h"
#include "support/RunContext.h"

namespace ages {

// The user base as the run holds it open: the file the chart must never
// be. Nothing is checked while it is not open.
struct OpenUserBase {
  bool isOpen = false;
  platform::FileIdentity identity;
  std::string fullPathKey;  // the absolute path with ASCII case folded
};

class ChartWriter {
 public:
  using RunOutcome = ChartFile::RunOutcome;

  ChartWriter() = default;
  ChartWriter(const ChartWriter&) = delete;
  ChartWriter& operator=(const ChartWriter&) = delete;

  // Opens or creates the chart file without writing, and locks a file (not
  // a device or a FIFO) for writing until its close. Raises "Bad file name
  // or number" for an empty path, "File already open" when it names the
  // user base while that is open (by path, case ignored, or by identity),
  // "Permission denied" when another program holds a lock on the file,
  // "Device unavailable" for the terminal of a background job, and the
  // file errors.
  void open(platform::System& system, std::string_view chartPath, const OpenUserBase& userBase);

  [[nodiscard]] bool isOpen() const noexcept { return file_.isOpen(); }

  // Forms the whole chart stream into the buffer, writing it out whenever it
  // is full and another byte arrives; the first write-out cuts an existing
  // file first. Moves the run through numbered lines 200, 220 and 400 and
  // checks for a break before every write. Raises on a failed cut or
  // write-out, and "Illegal function call" when the title's write would pass
  // the text limit. Writes nothing once a write-out has failed.
  void writeChart(RunContext& context, const ChartLayout& layout, std::string_view title,
                  std::string_view titleColumn, const ColourTable& colours);

  // Ends the file; see ChartFile::close.
  void close(RunOutcome outcome) { file_.close(outcome); }

 private:
  // Where ages.cfg names the chart, for the report of a failure.
  static constexpr std::string_view Setting = "line 3 of ages.cfg";
  // The host path of the chart path. Raises "Bad file name or number" for
  // an empty path, and the errors of a path that names no file.
  static ResolvedPath resolve(platform::System& system, std::string_view chartPath);
  // A chart path that names the open user base.
  static FailureDetail alreadyOpenDetail(const ResolvedPath& path);
  // A terminal that the process is a background job of.
  static FailureDetail backgroundTerminalDetail(const ResolvedPath& path);
  // Locks the opened file for writing, or goes on without a lock where the
  // file system offers none. Closes the file and raises "Permission denied"
  // when another program holds a lock on it, and the file errors for any
  // other answer.
  static void lock(platform::System& system, platform::FileHandle& file, const ResolvedPath& path);

  ChartFile file_;
};

}  // namespace ages
