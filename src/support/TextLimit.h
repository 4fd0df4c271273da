#pragma once

// The longest text the system can form. Texts are byte strings of 0 to
// 32767 bytes; a step that would form a longer one ends the run with
// "Illegal function call" before anything of it is kept.

#include <cstddef>

namespace ages {

inline constexpr std::size_t TextLimit = 32767;

}  // namespace ages
