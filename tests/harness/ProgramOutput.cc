/*
 * Starts the command with both of its outputs on one pipe, reads that pipe to its end and only
 * then waits for the exit status.
 */
#include "harness/ProgramOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include "harness/ChildProcess.h"

namespace ages::test {

ProgramOutput outputOfProgram(const std::string& directory,
                              const std::vector<std::string>& command) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    return {};
  }
  ChildStart start;
  start.command = {"env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin", "TERM=screen"};
  start.command.insert(start.command.end(), command.begin(), command.end());
  start.outputFd = output[1];
  start.errorFd = output[1];
  // The parent's write end must be closed before reading, or the pipe would never reach its end.
  const pid_t pid = startChild(directory, start);
  ::close(output[1]);
  ProgramOutput result;
  result.text = readToEnd(output[0]);
  ::close(output[0]);
  result.exitStatus = waitWithTimeout(pid, 60).exitStatus();
  return result;
}

}  // namespace ages::test
