#pragma once

// The console's control handler of the real Windows system, which
// installSignalHandlers sets.

#include <windows.h>

namespace ages::platform {

// Ctrl+C is a break request of SIGINT and Ctrl+Break one of SIGBREAK, and
// the handler returns at once. Closing the window, logging off and shutting
// down are one of SIGTERM, the break of a hang-up, and the handler never
// returns, so that Windows leaves the end of the process to the run's end
// step. Any other event is not the handler's (FALSE).
BOOL WINAPI handleConsoleControl(DWORD event);

}  // namespace ages::platform
