#pragma once

// The real system of the machine the program is built for, under one name
// for the program's entry point and the tests that run on real files.

#if defined(_WIN32)
#include "platform/windows/WindowsSystem.h"
#else
#include "platform/posix/PosixSystem.h"
#endif

namespace ages::platform {

#if defined(_WIN32)
using HostSystem = WindowsSystem;
#else
using HostSystem = PosixSystem;
#endif

}  // namespace ages::platform
