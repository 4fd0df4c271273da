#pragma once

// What a call in a unit test raised.

#include "support/RunError.h"

namespace ages::test {

// The error number a call raises, or 0 when it returns.
template <typename Call>
int raisedNumber(Call&& call) {
  try {
    call();
  } catch (const RunError& error) {
    return error.number();
  }
  return 0;
}

}  // namespace ages::test
