#pragma once

// The character set of the real system's terminal, as the user set it.

namespace ages::platform {

// Whether the locale the environment gives for character types (LC_ALL,
// LC_CTYPE or LANG, as setlocale(LC_CTYPE, "") takes them) has UTF-8 as
// its codeset. Reads that locale apart from the process's own, which stays
// "C": nothing else of the run changes with it. A locale that the system
// does not have is taken as the "C" locale, as setlocale would leave it:
// not UTF-8.
bool localeCharacterSetIsUtf8();

}  // namespace ages::platform
