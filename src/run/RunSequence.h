#pragma once

// The driver of one run: the phases in their fixed order, the lifetimes of
// the three files, and the end step that closes every open file after a
// complete run and a failed one alike. The process ends inside.

namespace ages {

[[noreturn]] void runAges();

}  // namespace ages
