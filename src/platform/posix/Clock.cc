/*
 * Turns the system time into a local calendar date, or UTC when that fails.
 */
#include "platform/Clock.h"

#include <ctime>

namespace ages::platform {

LocalDate today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  LocalDate date;
  if (::localtime_r(&now, &local) != nullptr || ::gmtime_r(&now, &local) != nullptr) {
    // Months count from 0: tm_mon 11 gives 12.
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    date.year = local.tm_year + 1900;
  }
  return date;
}

}  // namespace ages::platform
