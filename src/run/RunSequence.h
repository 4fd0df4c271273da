#pragma once

// The driver of one run: the phases in their fixed order, the lifetimes of
// the three files, and the end step that closes every open file after a
// complete run and a failed one alike. It returns how the run ended; the
// process ends in main.

#include "platform/System.h"

namespace ages {

// How the run ended: 0 after a complete run, the error number after a
// failure; and the signal that asked for a break, 0 when none did.
struct RunEnd {
  int status = 0;
  int signal = 0;
};

RunEnd runAges(platform::System& system);

}  // namespace ages
