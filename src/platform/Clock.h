#pragma once

// Today's local date.

namespace ages::platform {

struct LocalDate {
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int year = 2000;  // four digits
};

// Today's date in local time (in UTC should the local time be unknown).
LocalDate today();

}  // namespace ages::platform
