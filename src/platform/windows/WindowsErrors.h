#pragma once

// Windows' error codes (GetLastError) in the terms the run tells apart.

#include <cstdint>
#include <string>

#include "platform/Outcomes.h"

namespace ages::platform {

// The IoFault of a Windows error code; 0 (ERROR_SUCCESS) is None, and a
// code no row names is Other.
IoFault faultFromWindowsError(std::uint32_t error) noexcept;

// The fault of an open of the host path that failed with the error.
// A drive letter that names no drive is a missing device, whichever "not
// found" Windows answers for it (ERROR_PATH_NOT_FOUND; Wine says
// ERROR_FILE_NOT_FOUND).
IoFault faultOfFailedOpen(std::uint32_t error, const std::string& hostPath);

}  // namespace ages::platform
