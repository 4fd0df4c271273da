#pragma once

// One key press at the key prompt, read from the bytes typed at standard
// input. A key sends one byte, or several: an arrow or a function key an
// escape sequence, an accented letter its UTF-8 bytes, Alt with a key the
// Escape byte first. The system hands over the bytes as they arrive; which
// of them make up one key is decided here.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/System.h"

namespace ages {

// How long the next byte of an unfinished key is waited for. The bytes of
// one key can arrive apart (a slow link, a terminal multiplexer); an Escape
// key alone is only known once this time has passed with nothing after it.
inline constexpr std::chrono::milliseconds KeyByteWait{250};

// The next byte typed, waited for at most the given time; nothing when none
// came in that time, or the wait was given up (a break request).
using NextTypedByte = std::function<std::optional<unsigned char>(std::chrono::milliseconds)>;

// Takes the rest of the key whose first byte was read, and nothing of the
// key after it, and answers every byte of it, the first included. A key
// known to be finished ends the read at once; an unfinished one is waited
// for until its end, at most KeyByteWait for each byte. A control sequence
// longer than 32 bytes after "ESC [" is no key: the rest of it is left.
std::string takeRestOfKey(unsigned char first, const NextTypedByte& next);

// Waits for one key press at standard input and takes all the bytes it
// sends; the keys typed before are discarded, and the break key is a key
// like any other (Ctrl+C answers the prompt). A break request (a stop sent
// by another program) also ends the wait. Looks every 100 ms at what
// happened meanwhile: a terminal event, or a move to the front without
// one, calls onTerminalEvent, which takes it; while the process is a
// background job of the terminal nothing is read. The terminal's settings
// are put back on every path.
void waitForKeyPress(platform::System& system, const std::function<void()>& onTerminalEvent);

}  // namespace ages
