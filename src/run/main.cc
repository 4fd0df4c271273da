/*
 * Prepares the process, hands control to runAges, then turns the RunEnd it returns into an exit
 * status or an end by signal.
 */
#include "platform/HostSystem.h"
#include "platform/Process.h"
#include "run/RunSequence.h"
#include "support/BreakWaits.h"
#include "support/RunError.h"

int main() {
  using namespace ages;
  platform::reserveStandardStreams();
  platform::HostSystem system;
  if (!RunError::setAsideMemory()) {
    (void)system.writeToStream(system.standardOutputStream(), RunError::StartUpOutOfMemory,
                               WaitForReaderAfterBreak);
    system.writeStandardError(RunError::StartUpOutOfMemoryLine, WaitForReaderAfterBreak);
    platform::endProcess(static_cast<int>(ErrorNumber::OutOfMemory));
  }
  platform::installSignalHandlers();
  const RunEnd end = runAges(system);
  // Stands before both endings, so that a run ended by a signal has the terminal restored too.
  system.restoreTerminal();
  if (end.signal != 0) {
    platform::endBySignal(end.signal);
  }
  platform::endProcess(end.status);
}
