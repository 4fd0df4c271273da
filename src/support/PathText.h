#pragma once

// How the path texts of ages.cfg name host files. Backslash and slash both
// separate components; a leading "C:" is the root of the file tree; letter
// case is ignored where the name as spelled does not exist; "NUL" and "CON"
// name the null device and the terminal.
//
// Each of those steps is taken only where the system lacks it: a system
// whose own names have drive letters, device names or case-blind matching
// (its FileNameConventions say so) is handed the text nearly as written,
// with its own separator between the components.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Outcomes.h"

namespace ages {

namespace platform {
class System;
}

enum class PathProblem : std::uint8_t {
  None,
  BadName,      // a wildcard, an empty component where a name is needed, a name or path too long
  NoSuchDrive,  // a drive letter other than C
  // A name missing as spelled in a directory that cannot be listed: no one
  // can tell whether another spelling exists, so the name is neither taken
  // as missing nor created. The listing's own answer is in listingFault.
  Unlisted,
};

enum class DeviceName : std::uint8_t { None, Null, Console };

struct ResolvedPath {
  PathProblem problem = PathProblem::None;
  DeviceName device = DeviceName::None;
  std::string hostPath;  // the path to open (valid when problem is None)
  std::string fullPath;  // the absolute path as found, for a report
  std::string fullKey;   // the absolute path with ASCII case folded, for "same file" checks
  platform::IoFault listingFault = platform::IoFault::None;  // why the directory could not be
                                                             // listed (Unlisted)
  int listingErrorCode = 0;    // the system's own code for that (errno)
  std::string unlistedFolder;  // Unlisted: the folder, as an absolute path
  std::string unlistedName;    // Unlisted: the name missing there as spelled
};

// Resolves a path text as spelled in ages.cfg (or the fixed "ages.cfg").
// Existing components are matched ignoring ASCII case (the first in byte
// order when several match); missing components stay as spelled. A
// directory that refuses its listing where a component is missing ends the
// resolution with Unlisted. Asks the system only its file-name conventions,
// what exists, the listings of folders and the working folder.
ResolvedPath resolvePathText(platform::System& system, std::string_view text);

}  // namespace ages
