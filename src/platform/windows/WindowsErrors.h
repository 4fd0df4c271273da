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
// Windows answers a missing drive as a missing path (ERROR_PATH_NOT_FOUND)
// when the drive letter names no drive: that is a missing device here.
IoFault faultOfFailedOpen(std::uint32_t error, const std::string& hostPath);

}  // namespace ages::platform
