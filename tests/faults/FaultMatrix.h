#pragma once

// The fault matrix: whole runs inside this process over the faulting system
// (harness/FaultySystem.h) in front of the host's real system, on a board in
// a temporary folder; every file call of a fault-free run made to fail in
// turn, the outcome its file error gives, and the classes of what each run
// left behind. Nothing here needs more of the host than the system
// interface and the standard library, so it serves on every host.

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "faults/LeftBehind.h"
#include "harness/Board.h"
#include "harness/FaultySystem.h"
#include "run/RunSequence.h"

namespace ages::test::faults {

// The last write of every chart: the final cursor position and a line end.
inline constexpr std::string_view FinalCursor = "\x1b[23;1H\r\n";

// The file name conventions of the host's real system.
platform::FileNameConventions hostFileNameConventions();

bool endsWith(const std::string& text, std::string_view tail);
// The name after the last folder separator of a host path.
std::string baseName(const std::string& path);

// Which of the run's files a host path names: the chart also when it is the
// host's null device.
enum class Role { Config, UserBase, Chart, Other };
Role roleOf(const std::string& path);

// A read, at the current position or at an offset.
bool isRead(CallKind kind);
// A call that moves bytes, which a fault can leave part-done.
bool movesBytes(CallKind kind);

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

// How a run inside this process ended, and the end of its output.
// The last 90 bytes of a run's output on one line: CR as '~', LF as '|'.
std::string outputTail(const std::string& output);
std::string describeInProcess(const InProcessRun& run);

}  // namespace ages::test::faults
