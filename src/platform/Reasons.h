#pragma once

// The system's own words for why a call failed, as the line a failure
// writes to standard error gives them.

#include <string>

#include "platform/Outcomes.h"

namespace ages::platform {

// The system's text for the error code (errno), such as "No such file or
// directory". Without a code (0), the text of the code the fault stands for
// in the first place: a write that stored nothing more reads "No space left
// on device". Empty for no fault, and for a fault of no known kind without
// a code.
std::string reasonText(IoFault fault, int errorCode);

}  // namespace ages::platform
