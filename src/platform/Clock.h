#pragma once

// Today's local date.

#include "platform/Outcomes.h"

namespace ages::platform {

// Today's date in local time (in UTC should the local time be unknown).
LocalDate today();

}  // namespace ages::platform
