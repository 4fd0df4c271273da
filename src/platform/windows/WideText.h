#pragma once

// Text between the run and Windows' Unicode calls. The run's texts are
// bytes in code page 437 (the board's own characters, as ages.cfg holds
// them); Windows' names and messages are UTF-16.

#include <string>
#include <string_view>

namespace ages::platform {

// The CP437 text in UTF-16: every byte is one character of code page 437.
std::wstring wideFromCp437(std::string_view text);

// The UTF-16 text in CP437; a character that code page lacks becomes "?",
// never a look-alike (so no name can turn into a separator or "..").
std::string cp437FromWide(std::wstring_view text);

// The form of a host path that Windows opens whatever its length: the full
// path (the working folder and drive put before a relative one, "." and
// ".." taken out, slashes made backslashes), behind the "\\?\" prefix, or
// "\\?\UNC\" for a path on a server. A device name (NUL, CON, LPT1, with or
// without a colon, in any folder) becomes Windows' own name for the device
// and keeps it. Empty when Windows cannot form the full path.
std::wstring longPathOf(const std::string& hostPath);

}  // namespace ages::platform
