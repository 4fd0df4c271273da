#pragma once

// Standard output, the terminal and the keyboard.

#include <string_view>

namespace ages::platform {

bool standardInputIsTerminal();
bool standardOutputIsTerminal();

// Writes the bytes to standard output in one write call (continued only
// when the system stores fewer), ignoring every error.
void writeStandardOutput(std::string_view bytes);

// The process's controlling terminal opened for writing, or -1 when it has none.
int openControllingTerminal();

// Writes the bytes to a descriptor (the terminal, or a redirected standard
// output) in one write call, continued only when the system stores fewer,
// ignoring every error.
void writeIgnoringErrors(int fd, std::string_view bytes);

void closeTerminal(int fd);

// Discards typed input, then waits for one key on standard input without
// echo; the terminal's settings are restored on every path. A break request
// (SIGTERM, SIGHUP) also ends the wait; Ctrl+C is a key here.
void discardKeysAndWaitForKey();

}  // namespace ages::platform
