#include "run/RunSequence.h"

#include <csignal>
#include <new>
#include <optional>
#include <string_view>

#include "chart/ChartLayout.h"
#include "chart/ChartWriter.h"
#include "config/AgesConfig.h"
#include "platform/Process.h"
#include "platform/Terminal.h"
#include "run/ConsoleScreen.h"
#include "support/BreakFlag.h"
#include "support/RunError.h"
#include "users/AgeHistogram.h"
#include "users/UserFile.h"

namespace ages {

namespace {

constexpr std::string_view kPrompt = "Hit any key to return to system";

// How the run ended: 0 after a complete run, the error number after a
// failure, or the signal that asked for a break.
struct RunEnd {
  int status = 0;
  int signal = 0;
};

// Everything one run holds; the files are closed by the end step, and their
// destructors close whatever an unexpected exit left open.
struct Run {
  AgesConfig config;
  ConsoleScreen screen{ConsoleScreen::detect()};
  UserFile userBase;
  ChartWriter chart;
  AgeHistogram histogram;
};

// Phases 1 to 11 of a run, in their order. Returns after the chart has been
// written; any failure leaves by a RunError.
void runPhases(Run& run) {
  RunError::enterLine(NumberedLine::None);
  RunError::checkBreak();
  run.config = readAgesConfig();
  RunError::checkBreak();
  run.config.title = formTitle(run.config.boardName);
  RunError::checkBreak();
  run.screen.clear();
  RunError::checkBreak();
  run.screen.showBanner();
  RunError::checkBreak();
  run.config.titleColumn = titleColumnText(run.config.title);
  RunError::checkBreak();
  run.config.userBasePath = formUserBasePath(run.config.dataDir);
  RunError::checkBreak();
  run.userBase.open(run.config.userBasePath);
  RunError::checkBreak();
  run.chart.open(run.config.chartPath, run.userBase);
  RunError::checkBreak();
  run.histogram.start();

  RunError::enterLine(NumberedLine::Walk);
  run.userBase.walk([&run](float recordNumber) { run.screen.showProgress(recordNumber); },
                    [&run](std::string_view field) { run.histogram.add(field); });

  RunError::enterLine(NumberedLine::Layout);
  RunError::checkBreak();
  const ChartLayout layout = ChartLayout::build(run.histogram);
  RunError::checkBreak();
  run.chart.writeChart(layout, run.config);
  RunError::checkBreak();
}

// Runs the phases and catches what ends them, turning an exhausted memory
// into the run's own "Out of memory".
std::optional<RunError> runUntilEnd(Run& run) {
  try {
    try {
      runPhases(run);
    } catch (const std::bad_alloc&) {
      RunError::raise(ErrorNumber::OutOfMemory);
    }
  } catch (const RunError& error) {
    return error;
  }
  return std::nullopt;
}

void report(Run& run, const RunError& error) {
  run.screen.flush();
  platform::writeStandardOutput(error.report().view());
}

// The end step: closes every open file. A failure of the chart's final
// write-out is reported like any other, with the closing's numbered line.
std::optional<RunError> closeEveryFile(Run& run, bool complete) {
  RunError::enterLine(NumberedLine::Closing);
  std::optional<RunError> failure;
  try {
    run.chart.close(complete ? ChartWriter::RunOutcome::Complete : ChartWriter::RunOutcome::Failed);
  } catch (const RunError& error) {
    failure = error;
  }
  run.userBase.close();
  return failure;
}

void promptForKey() {
  if (!platform::standardInputIsTerminal() || !platform::standardOutputIsTerminal()) {
    return;
  }
  // A background job cannot read the terminal (the system would stop it)
  // and must not wait for a key that the person at it types for another
  // program.
  if (!platform::standardInputIsInForeground()) {
    return;
  }
  platform::writeStandardOutput("\r\n");
  platform::writeStandardOutput(kPrompt);
  // The short pause before typed keys are discarded, so a key still held
  // from the moment of the failure is not taken as the answer.
  volatile int pause = 0;
  for (int i = 0; i < 200 * 1000; ++i) {
    pause = i;
  }
  (void)pause;
  platform::discardKeysAndWaitForKey();
  platform::writeStandardOutput("\r\n");
}

RunEnd runOnce() {
  Run run;
  std::optional<RunError> failure = runUntilEnd(run);
  if (failure) {
    report(run, *failure);
  }
  if (std::optional<RunError> closing = closeEveryFile(run, !failure)) {
    report(run, *closing);
    if (!failure) {
      failure = closing;
    }
  }
  if (!failure) {
    return {};
  }
  // A stop sent by another program (SIGTERM, a hang-up) has nobody at the
  // keyboard to answer a prompt; only the break key asks for one.
  if (!failure->isBreak() || failure->breakSignal() == SIGINT) {
    promptForKey();
  }
  if (failure->isBreak()) {
    return {0, failure->breakSignal()};
  }
  // A scheduler's stop that came while the run was ending (or waiting at the
  // prompt) still ends the process by its signal.
  if (const int signal = BreakFlag::take(); signal != 0) {
    return {failure->number(), signal};
  }
  return {failure->number(), 0};
}

}  // namespace

void runAges() {
  platform::reserveStandardStreams();
  if (!RunError::setAsideMemory()) {
    platform::writeStandardOutput(RunError::StartUpOutOfMemory);
    platform::endProcess(static_cast<int>(ErrorNumber::OutOfMemory));
  }
  platform::installSignalHandlers();
  const RunEnd end = runOnce();
  platform::restoreTerminal();
  if (end.signal != 0) {
    platform::endBySignal(end.signal);
  }
  platform::endProcess(end.status);
}

}  // namespace ages
