#pragma once

// Faulted runs that need a POSIX host: the break requests at every call,
// run inside this process over the faulting system (harness/FaultySystem.h)
// on the fault matrix's boards (faults/FaultMatrix.h); and the runs of the
// real binary that must stay whole processes (real signals, the system
// calls below the system interface, failed writes to standard output) under
// the fault injector (FaultInjector.cc).

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "faults/FaultMatrix.h"
#include "faults/LeftBehind.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "harness/FaultySystem.h"
#include "run/RunSequence.h"

namespace ages::test::faults {

// The faults the injector brings to a system call of the real binary, by
// the names it takes (FaultInjector.cc): the call fails with EIO, ENOSPC,
// EACCES or EPIPE, is interrupted (EINTR), or moves half its bytes.
enum class InjectedFault { Eio, Enospc, Eacces, Epipe, Eintr, Short };
const char* injectorName(InjectedFault fault);

// One line of the injector's log.
struct CallRecord {
  long index = 0;  // 0 for a call that is not counted, or the "exit" lines
  std::string function;
  std::string path;
  long result = 0;
  std::string note;
};
std::vector<CallRecord> readCallLog(const std::string& path);

// The value of LD_PRELOAD for a child: the injector, after the address
// sanitizer's runtime when this process carries one (it must come first).
std::string preloadValue();

struct Injection {
  long at = 0;  // 0: count and log only
  InjectedFault fault = InjectedFault::Eio;
  std::string logPath;  // empty: no log
};

// Runs ages in the directory with the injector loaded.
RunResult runInjected(const std::string& directory, const Injection& injection,
                      const RunOptions& options = {});

// A sanitizer's or the runtime's complaint on standard error.
bool hasSanitizerReport(const std::string& errors);

// ---- Interrupted and short system calls of the real binary ----

// Below the system interface the real system makes an interrupted call
// again and continues a short transfer. Every counted system call of the
// real binary interrupted (EINTR) or cut short in turn: each run must
// complete exactly as the fault-free one (status, output, chart, user base,
// every file closed).
struct RetrySummary {
  std::string boardText;
  std::size_t countedCalls = 0;
  int runs = 0;
  int completed = 0;
  std::vector<std::string> failures;
};
RetrySummary runRetryMatrix(const BoardShape& shape);
void printRetries(const RetrySummary& summary, std::ostream& out);

// ---- Failed writes to standard output ----

// Every write of the run to standard output made to fail in turn (EIO,
// ENOSPC, EACCES, EPIPE) or to be interrupted or cut short: the run must end
// exactly as without the fault (status, chart, user base), and its output
// must be the same, less exactly the failed write's bytes for the errors.
struct StdoutSummary {
  std::string boardText;
  int writes = 0;
  int runs = 0;
  int identical = 0;     // EINTR and short writes: the same output
  int lessTheWrite = 0;  // errors: the output without that write's bytes
  std::vector<std::string> failures;
};
// With failing = true the user base holds a record that ends the walk with
// "Type mismatch", so the report's own write fails too.
StdoutSummary runStdoutMatrix(bool failing);
void printStdout(const StdoutSummary& summary, std::ostream& out);

// ---- Break requests at every call, inside this process ----

// What a run did with a break request that came with one of its calls.
struct BreakEnd {
  long call = 0;  // the call of the fault-free run's log it came with, from 1
  int signal = 0;
  bool broke = false;  // "*Break*" and the break's end; otherwise the run completed
  std::size_t chartSize = 0;
};

struct BreakSummary {
  std::string boardText;
  std::size_t calls = 0;  // calls of the fault-free run, each given a break request
  std::size_t newChartSize = 0;
  std::map<std::string, int> callsByKind;
  std::map<int, std::map<int, int>> bySignal;  // signal -> SignalOutcome -> runs
  std::vector<BreakEnd> ends;
  std::vector<std::string> failures;
};

// The board's fault-free run, then once for each of its calls with a break
// request (SIGINT, SIGTERM and SIGHUP in turn) raised just before that call.
BreakSummary runBreakMatrix(const BoardShape& shape);
void printBreaks(const BreakSummary& summary, std::ostream& out);

// ---- Break signals at random moments ----

enum class SignalOutcome {
  BrokeChartOld,       // "*Break*", death by the signal, chart untouched
  BrokeChartPrefix,    // "*Break*", death by the signal, chart a prefix of whole writes
  BrokeChartComplete,  // "*Break*" after the chart was formed, complete chart
  CompletedFirst,      // the signal came after the run's last break check: status 0
  BeforeHandlers,      // the signal came before the handlers: death, nothing touched
  // Not allowed:
  Faulty,
};
const char* signalOutcomeName(SignalOutcome outcome);

struct SignalSummary {
  int trials = 0;
  long long records = 0;
  double fullRunSeconds = 0;
  std::map<int, std::map<SignalOutcome, int>> bySignal;
  std::vector<std::string> failures;
};

SignalSummary runSignalTrials(int trials, long long records, unsigned seed);
void printSignals(const SignalSummary& summary, std::ostream& out);

}  // namespace ages::test::faults
