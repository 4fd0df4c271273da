#pragma once

// Standard output, standard error and the console of the real Windows
// system, behind WindowsSystem: the stream writes, whether a standard
// stream is the console, the echo of its input, the keys typed at it and
// its resizes. The console's saved modes and code page, the key input and
// the write under way are process-wide, so that the console's control
// handler and every path to the end reach them.

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string_view>

#include "platform/Outcomes.h"
#include "platform/windows/WindowsFiles.h"

namespace ages::platform {

// Whether standard input, and standard output, is a console (GetConsoleMode
// answers for it): false for a file, a pipe, the null device or no stream.
bool standardInputIsConsole();
bool standardOutputIsConsole();
// Whether the handle is a console's input or screen buffer.
bool isConsoleHandle(NativeHandle handle);
// The same, asked of the console once per handle and remembered, for the
// calls made at every write: under Wine each question costs a round trip
// to its server. forgetConsoleHandle drops what is remembered of a handle
// about to be closed, whose value Windows may give to another.
bool isConsoleStream(NativeHandle handle);
void forgetConsoleHandle(NativeHandle handle) noexcept;
// The rows and columns of the console's window; nothing for a handle that
// is no console screen buffer.
std::optional<TerminalSize> consoleWindowSize(NativeHandle handle);
// Whether the console shows what is written to it as UTF-8 (its output
// code page is 65001); the run sets 437 at the screen's first change.
bool consoleTakesUtf8();

// The handles Windows gives the process for its standard streams.
NativeHandle standardOutputHandle();
NativeHandle standardErrorHandle();

// The console's screen buffer opened for reading and writing (CONOUT$),
// whatever the standard streams are; null when the process has no console.
NativeHandle openConsoleOutput();

// The process's one break request, set by the console's control handler,
// and the moment the first break came (GetTickCount64), 0 before any.
std::atomic<int>& breakRequestsOfProcess() noexcept;
void noteBreak(int request) noexcept;
// Called by the control handler after a break: a stream write blocked
// then is ended once its wait after the break is over (CancelSynchronousIo
// on the thread that writes).
void endBlockedWriteAfterBreak() noexcept;
// Remembers the thread that writes to the streams, for the control
// handler's thread to end its blocked write; called once at start.
void noteWritingThread();

// Writes the bytes to a stream as they are (WriteFile: no translation of
// line ends, the console showing them in its output code page), continued
// only when fewer were stored. An error ends the write. Once a break has
// come, a write waits no longer than waitAfterBreak from it: one blocked
// then is cancelled and endedByBreak is set. To the console, a control
// sequence is never split between two writes.
TransferResult writeToStream(NativeHandle stream, std::string_view bytes,
                             std::chrono::milliseconds waitAfterBreak);

// Turns off the echo of the console's input, keeping its mode from before
// for restoreConsole; later calls do nothing. Nothing happens without a
// console input.
void turnConsoleEchoOff();

// Sets the console's output code page to 437 and turns on its processing
// of ECMA-48 sequences where the console has it, keeping the mode and code
// page from before for restoreConsole; later calls do nothing. From then
// on a change of the console window's size is a terminal event, looked
// for ten times a second.
void prepareConsoleOutput();

// Puts back the input mode, the output mode and the output code page the
// run changed, and ends the watch of the window's size; safe to repeat,
// and from the control handler's thread.
void restoreConsole();

// The console's events since they were last taken (TerminalEvent bits):
// a resize of the window, or of the screen buffer while keys were read.
std::atomic<unsigned>& consoleEvents() noexcept;

// Discards what was typed, then reads each key as it is pressed: no echo,
// no line editing, and Ctrl+C a key (3) when breakIsAKey, else the break.
// False without a console input.
bool startConsoleKeyInput(bool breakIsAKey);
// Waits at most `wait` for key presses and hands over their bytes
// (KeyBytes.h), up to buffer.size(); bytes of a key that do not fit are
// kept for the next call. A break request ends the wait (Interrupted).
TypedBytes readConsoleKeyBytes(std::span<char> buffer, std::chrono::milliseconds wait);
// Puts back the input mode startConsoleKeyInput changed.
void endConsoleKeyInput();

}  // namespace ages::platform
