#pragma once

// The value of a decimal number as the number conventions form it: its
// significant digits as a whole number times a power of ten, rounded once to
// a 64-bit significand (nearest, ties to even) and that rounded once more to
// the nearest double (ties to even; subnormal or zero below the normal
// range). Worked out in whole-number arithmetic, so every machine gets the
// same bits whatever its long double is. Allocates nothing.

#include <cstdint>
#include <optional>

namespace ages::WideDecimal {

// digits x 10^power as above; no value when it rounds beyond the largest
// double (the caller's "Overflow"). digits is at most 10^19.
[[nodiscard]] std::optional<double> scaled(std::uint64_t digits, long long power);

}  // namespace ages::WideDecimal
