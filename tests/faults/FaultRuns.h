#pragma once

// Faulted runs: the fault matrix and the break requests at every call, run
// inside this process over the faulting system (harness/FaultySystem.h),
// their expected outcomes and the classes of what a run left behind; and
// the runs of the real binary that must stay whole processes (real signals,
// the system calls below the system interface, failed writes to standard
// output) under the fault injector (FaultInjector.cc). Also the board and
// checks that the break-signal and growing-user-base runs share.

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "faults/LeftBehind.h"
#include "harness/Board.h"
#include "harness/ChildProcess.h"
#include "harness/FaultySystem.h"
#include "run/RunSequence.h"

namespace ages::test::faults {

// The faults the matrix brings to a call of the system interface inside
// this process: the answers a failing device, a full disk and a refusal
// give; a transfer that moves only its first byte (as one a signal cut
// short does: the system retries an interrupted call itself, and the caller
// must go on with the rest), any other call being made as it is; a
// transfer of half its bytes; a disk that fills up during a write; and a
// file in use (eagain: a lock or a share another holds).
enum class FaultKind { Eio, Enospc, Eacces, Eagain, FirstByte, Short, Full };
inline constexpr FaultKind AllKinds[] = {FaultKind::Eio,    FaultKind::Enospc,    FaultKind::Eacces,
                                         FaultKind::Eagain, FaultKind::FirstByte, FaultKind::Short,
                                         FaultKind::Full};
const char* kindName(FaultKind kind);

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

// A user base of `users` records (after the never-read record 1) whose ages
// spread over 10 to 79 in the current year.
std::string spreadUserBase(int users);

// What a board holds before the run.
struct BoardShape {
  int users = 30;              // records after the never-read record 1
  bool userBaseExists = true;  // false: users.dat is missing (the run creates it)
  bool chartExists = true;     // false: AGES.ANS is missing (the run creates it)
  std::size_t oldChartSize = 3000;
  bool chartIsDevice = false;  // true: line 3 names NUL, the null device
};
std::string describeShape(const BoardShape& shape);

// A board: ages.cfg (the 14 lines of ConfigLines), users.dat and AGES.ANS
// as the shape says; an existing chart holds old contents.
struct FaultBoard {
  explicit FaultBoard(const BoardShape& shape);
  // Puts the files back as they were at the start.
  void reset() const;
  std::string chartPath() const { return dir / "AGES.ANS"; }
  std::string userBasePath() const { return dir / "users.dat"; }

  BoardShape shape;
  TempDir dir;
  std::string config;
  std::string users;
  std::string oldChart;  // Absent when the chart is missing
};

// The contents of a file, or Absent.
std::string contentsOrAbsent(const std::string& path);

// A sanitizer's or the runtime's complaint on standard error.
bool hasSanitizerReport(const std::string& errors);

// ---- Runs inside this process ----

// What a run over the faulting system ended with and left behind.
struct InProcessRun {
  RunEnd end;
  std::string output;                 // standard output
  std::vector<LoggedCall> log;        // every call the run made
  std::vector<std::string> leftOpen;  // files opened and never closed
};

// Puts the board's files back, then runs ages in its folder inside this
// process over the real system, with the fault rules in front of it;
// returns to the working folder from before.
InProcessRun runInProcess(const FaultBoard& board, std::vector<FaultRule> rules);

// ---- The fault matrix ----

struct Expected {
  bool applicable = true;
  int status = 0;  // 0: the run completes
  std::string message;
  std::vector<int> lines;  // allowed numbered lines (0: none)
  ChartState chart = ChartState::Complete;
  std::size_t chartSize = 0;     // exact size for the prefix states
  bool userBaseCreated = false;  // a missing user base exists (empty) afterwards
};

// The outcome (error number, numbered line, what the files hold) for a fault of `kind` at the call
// `call` of the file calls `calls` of the fault-free run, on the board's
// files.
Expected expectedOutcome(const std::vector<LoggedCall>& calls, std::size_t call, FaultKind kind,
                         const FaultBoard& board, std::size_t newChartSize);

// The rule that gives a fault of `kind` at the call `call` of `log`: the
// same kind of call, on the same path, counted the same. eio, enospc,
// eacces and eagain fail it with the fault the system answers for that errno; 1-byte
// and short cut its transfer short, which the caller continues; full fills
// the disk.
FaultRule ruleAt(const std::vector<LoggedCall>& log, std::size_t call, FaultKind kind);

// The allowed and the faulty outcome classes of an injected run.
enum class Outcome {
  CompleteRun,           // status 0, complete chart
  FailedChartOld,        // the report, the old chart untouched (or still missing)
  FailedWholeWriteOuts,  // the report, whole 512-byte write-outs of the new chart
  FailedShortWriteOut,   // the report, whole write-outs and a stored part
  FailedChartComplete,   // the report (a failed close), the complete chart
  FailedOnDevice,        // the report; the chart went to the null device
  // Not allowed:
  Crashed,
  SanitizerReport,
  TimedOut,
  WrongStatus,
  WrongReport,
  UserBaseChanged,
  ChartWrong,
  FileLeftOpen,
  NotAsExpected,  // an allowed class, but not the one its file error gives
};
const char* outcomeName(Outcome outcome);
bool isAllowed(Outcome outcome);

struct MatrixSummary {
  std::string boardText;
  std::size_t newChartSize = 0;
  std::size_t countedCalls = 0;
  std::map<std::string, int> callsByFunction;
  int runs = 0;
  int notApplicable = 0;
  std::map<Outcome, int> byOutcome;
  std::map<std::string, std::map<Outcome, int>> byKind;
  std::vector<std::string> failures;  // one line per run outside its expected outcome
};

// Runs the board fault-free (with the log), then once for every file call
// and every kind, inside this process, and classifies each run.
MatrixSummary runFaultMatrix(const BoardShape& shape);
void printMatrix(const MatrixSummary& summary, std::ostream& out);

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
