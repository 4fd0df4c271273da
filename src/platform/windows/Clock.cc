#include "platform/Clock.h"

#include <windows.h>

namespace ages::platform {

LocalDate today() {
  // The local time as Windows keeps it, with its time zone.
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return {.month = local.wMonth, .day = local.wDay, .year = local.wYear};
}

}  // namespace ages::platform
