#pragma once

// Standard output, standard error and the console of the real Windows
// system, behind WindowsSystem: the stream writes, whether a standard
// stream is the console, the echo of its input and the key prompt's wait.
// The console's saved input mode is process-wide, so that every path to
// the end can put it back.

#include <atomic>
#include <string_view>

#include "platform/Outcomes.h"
#include "platform/windows/WindowsFiles.h"

namespace ages::platform {

// Whether standard input, and standard output, is a console (GetConsoleMode
// answers for it): false for a file, a pipe, the null device or no stream.
bool standardInputIsConsole();
bool standardOutputIsConsole();

// The handles Windows gives the process for its standard streams.
NativeHandle standardOutputHandle();
NativeHandle standardErrorHandle();

// The console's screen buffer opened for reading and writing (CONOUT$),
// whatever the standard streams are; null when the process has no console.
NativeHandle openConsoleOutput();

// Writes the bytes to a stream as they are (WriteFile: no translation of
// line ends, the console showing them in its output code page), continued
// only when fewer were stored. An error ends the write; count tells how
// many bytes went.
TransferResult writeToStream(NativeHandle stream, std::string_view bytes);

// Turns off the echo of the console's input, keeping its mode from before
// for restoreConsole; later calls do nothing. Nothing happens without a
// console input.
void turnConsoleEchoOff();

// Sets the console's output code page to 437 and turns on its processing
// of ECMA-48 sequences where the console has it, keeping the mode and code
// page from before for restoreConsole; later calls do nothing. The classic
// console calls for a console without the sequences are not written yet.
void prepareConsoleOutput();

// Puts back the input mode, the output mode and the output code page the
// run changed; safe to repeat.
void restoreConsole();

// Discards the keys typed so far, then waits for one key pressed on the
// console's input (one key event: an arrow key is one key; a shift, Ctrl
// or Alt key alone is none), without echo. A pending break request ends
// the wait too. The input mode is put back on every path. Returns at once
// when standard input is no console.
void discardKeysAndWaitForKey(const std::atomic<int>& breakRequests);

}  // namespace ages::platform
