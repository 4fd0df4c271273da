#pragma once

// A program of the host (iconv, tmux) run to its end from a test, with a
// fixed environment, so that nothing depends on the caller's terminal,
// locale or TERM.

#include <string>
#include <vector>

namespace ages::test {

struct ProgramOutput {
  int exitStatus = -1;  // -1 unless it exited
  std::string text;     // standard output and standard error together
};

// Runs the command (found on PATH) in the directory, in a session of its
// own without a controlling terminal, standard input from /dev/null, and an
// environment of PATH and TERM=screen alone; waits at most a minute.
ProgramOutput outputOfProgram(const std::string& directory,
                              const std::vector<std::string>& command);

}  // namespace ages::test
