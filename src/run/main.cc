#include "platform/PosixSystem.h"
#include "platform/Process.h"
#include "run/RunSequence.h"
#include "support/RunError.h"

int main() {
  using namespace ages;
  platform::reserveStandardStreams();
  platform::PosixSystem system;
  if (!RunError::setAsideMemory()) {
    system.writeStandardOutput(RunError::StartUpOutOfMemory);
    system.writeStandardError(RunError::StartUpOutOfMemoryLine);
    platform::endProcess(static_cast<int>(ErrorNumber::OutOfMemory));
  }
  platform::installSignalHandlers();
  const RunEnd end = runAges(system);
  system.restoreTerminal();
  if (end.signal != 0) {
    platform::endBySignal(end.signal);
  }
  platform::endProcess(end.status);
}
