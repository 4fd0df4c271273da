#include "run/RunSequence.h"

#include <chrono>
#include <csignal>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "chart/ChartLayout.h"
#include "chart/ChartWriter.h"
#include "config/AgesConfig.h"
#include "run/ConsoleScreen.h"
#include "run/KeyPress.h"
#include "support/BreakWaits.h"
#include "support/JobControl.h"
#include "support/RunContext.h"
#include "support/RunError.h"
#include "users/AgeHistogram.h"
#include "users/UserFile.h"

namespace ages {

namespace {

// The key prompt, on the line after the report.
constexpr std::string_view Prompt = "Hit any key to return to system";

// Everything one run holds; the files are closed by the end step, and their
// handles close whatever an unexpected exit left open.
struct Run {
  explicit Run(platform::System& runSystem)
      : system(runSystem),
        context(runSystem.breakRequests()),
        screen(runSystem, ConsoleScreen::detect(runSystem)) {}

  platform::System& system;
  RunContext context;
  ConsoleScreen screen;
  UserFile userBase;
  ChartWriter chart;
  AgeHistogram histogram;
};

// Phases 1 to 11 of a run, in their order. Returns after the chart has been
// written; any failure leaves by a RunError. Each text formed from the
// settings is formed once, at its phase.
void runPhases(Run& run) {
  RunContext& context = run.context;
  context.enterLine(NumberedLine::None);
  context.checkBreak();
  const AgesConfig config = readAgesConfig(run.system, context);
  context.checkBreak();
  const std::string title = formTitle(config.boardName);
  context.checkBreak();
  run.screen.clear();
  context.checkBreak();
  run.screen.showBanner();
  context.checkBreak();
  const std::string titleColumn = titleColumnText(title);
  context.checkBreak();
  const std::string userBasePath = formUserBasePath(config.dataDir);
  context.checkBreak();
  run.userBase.open(run.system, userBasePath);
  context.checkBreak();
  run.chart.open(
      run.system, config.chartPath,
      OpenUserBase{run.userBase.isOpen(), run.userBase.identity(), run.userBase.fullPathKey()});
  context.checkBreak();
  run.histogram.start(run.system.today());

  context.enterLine(NumberedLine::Walk);
  run.userBase.walk(
      context, [&run](float recordNumber) { run.screen.showProgress(recordNumber); },
      [&run](std::string_view field) { run.histogram.add(field); });

  context.enterLine(NumberedLine::Layout);
  context.checkBreak();
  const ChartLayout layout = ChartLayout::build(run.histogram);
  context.checkBreak();
  run.chart.writeChart(context, layout, title, titleColumn, config.colours);
  context.checkBreak();
}

// Runs the phases and catches what ends them, turning an exhausted memory
// into the run's own "Out of memory". The error is placed in the numbered
// line the run was in: nothing between the throw and this catch changes it.
std::optional<RunError> runUntilEnd(Run& run) {
  try {
    try {
      runPhases(run);
    } catch (const std::bad_alloc&) {
      RunError::raise(ErrorNumber::OutOfMemory, FailureSite::MemoryExhaustedInPhases);
    }
  } catch (const RunError& error) {
    return run.context.asReported(error);
  }
  return std::nullopt;
}

void report(Run& run, const RunError& error) {
  run.screen.flush();
  run.screen.writeOutput(error.report().view());
}

// The end step: closes every open file. A failure of the chart's final
// write-out is reported like any other, with the closing's numbered line.
std::optional<RunError> closeEveryFile(Run& run, bool complete) {
  run.context.enterLine(NumberedLine::Closing);
  std::optional<RunError> failure;
  try {
    try {
      run.chart.close(complete ? ChartWriter::RunOutcome::Complete
                               : ChartWriter::RunOutcome::Failed);
    } catch (const std::bad_alloc&) {
      RunError::raise(ErrorNumber::OutOfMemory, FailureSite::MemoryExhaustedInClosing);
    }
  } catch (const RunError& error) {
    failure = run.context.asReported(error);
  }
  run.userBase.close();
  return failure;
}

// The one line on standard error for a failure: what it concerns and why.
void reportOnStandardError(platform::System& system, const RunError& error) {
  try {
    system.writeStandardError(error.errorLine(), WaitForReaderAfterBreak);
  } catch (const std::bad_alloc&) {
    system.writeStandardError(error.shortErrorLine().view(), WaitForReaderAfterBreak);
  }
}

// The short pause before typed keys are discarded at the prompt, so a key
// still held from the moment of the failure is not taken as the answer.
constexpr std::chrono::milliseconds PromptPause{10};

void promptForKey(Run& run) {
  platform::System& system = run.system;
  if (!system.standardInputIsTerminal() || !system.standardOutputIsTerminal()) {
    return;
  }
  // A background job cannot read the terminal (the system would stop it)
  // and must not wait for a key that the person at it types for another
  // program.
  if (!jobControl::asksForKey(system.standardInputStanding())) {
    return;
  }
  ConsoleScreen& screen = run.screen;
  screen.writeOutput("\r\n");
  screen.writeOutput(Prompt);
  system.pause(PromptPause);
  // Stopped and continued while it waits, or resized, the screen is
  // painted again, the prompt with it.
  waitForKeyPress(system, [&screen] { screen.paintAgain(); });
  screen.writeOutput("\r\n");
}

}  // namespace

RunEnd runAges(platform::System& system) {
  Run run(system);
  std::optional<RunError> failure = runUntilEnd(run);
  if (failure) {
    report(run, *failure);
  }
  std::optional<RunError> closing = closeEveryFile(run, !failure);
  if (closing) {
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
    promptForKey(run);
  }
  // Standard error gets its line last, after everything the run writes
  // elsewhere: for the failure that ends the run, or for the failed close
  // after a break. A break alone writes nothing there.
  if (!failure->isBreak()) {
    reportOnStandardError(system, *failure);
  } else if (closing) {
    reportOnStandardError(system, *closing);
  }
  if (failure->isBreak()) {
    return {0, failure->breakSignal()};
  }
  // A scheduler's stop that came while the run was ending (or waiting at the
  // prompt) still ends the process by its signal.
  if (const int signal = run.context.takeBreakRequest(); signal != 0) {
    return {failure->number(), signal};
  }
  return {failure->number(), 0};
}

}  // namespace ages
