#pragma once

// The screen's bytes shown through the console's own calls, for a console
// whose processing of ECMA-48 sequences cannot be turned on (Windows before
// 10), or loses them. The screen sends text in code page 437 and a few
// sequences, and exactly those are carried out, each in the console's
// window: ESC [ 2 J clears it, ESC [ row ; column H (or f) moves the
// cursor, ESC [ top ; bottom r sets the rows that a line feed on the
// bottom one scrolls (ESC [ r all of them), ESC [ ... m sets the
// rendition (bright, the eight colours), and CR, LF and backspace act as
// on a terminal. Any other sequence is dropped whole, never shown.

#include <string_view>

#include "platform/windows/WindowsFiles.h"

namespace ages::platform {

// Shows the bytes on the console's screen buffer; a sequence is taken only
// whole (the caller holds back one a write ends inside). False when the
// console refuses a call, with its error left for GetLastError.
bool showThroughConsoleCalls(NativeHandle console, std::string_view bytes);

}  // namespace ages::platform
