#pragma once

// The one table that turns what the system answered into the run's error
// number, by the step that was refused: opening ages.cfg, opening the user
// base or the chart, reading ages.cfg or a record, writing out or cutting
// the chart.

#include <string_view>

#include "platform/FileHandle.h"
#include "platform/Outcomes.h"
#include "platform/System.h"
#include "support/PathText.h"
#include "support/RunError.h"

namespace ages {

enum class FileStep : std::uint8_t {
  OpenConfig,  // every reason not told apart reads as "File not found"
  Open,        // the user base and the chart file
  ReadConfig,  // a block of ages.cfg, read in sequence
  ReadRecord,  // a record of the user base: positioned, then read
  WriteOut,    // a write-out or the cut of the chart file
};

// The error number for a fault of that step. Faults no row names give
// "File not found" for ages.cfg and "Path/File access error" otherwise.
ErrorNumber errorForFault(FileStep step, platform::IoFault fault) noexcept;

// What a failure of a file concerns, for the line on standard error. The
// setting is where ages.cfg names the file: "line 2 of ages.cfg".

// The path text as ages.cfg gives it, quoted, and the setting: for a path
// that names no file (a bad name, a drive that does not exist).
[[nodiscard]] FailureDetail pathTextDetail(std::string_view pathText, std::string_view setting);
// A name missing as spelled in a folder that cannot be listed: the name,
// the folder's full path and the system's reason.
[[nodiscard]] FailureDetail unlistedDetail(const ResolvedPath& path);
// A refused open: the file's full path with the system's reason, or, when
// its folder is missing, the folder's full path and the setting. When the
// file's name is a symbolic link that leads nowhere (into a missing folder,
// or round in a loop), the link and where it points are named instead.
// Asks the system for the link's target only when the folder is missing.
[[nodiscard]] FailureDetail openDetail(platform::System& system, const ResolvedPath& path,
                                       const platform::OpenResult& opened,
                                       std::string_view setting);
// A file's failure: the full path (or any other words for it) with the
// system's reason.
[[nodiscard]] FailureDetail fileDetail(std::string_view file, platform::IoFault fault,
                                       int errorCode);

}  // namespace ages
