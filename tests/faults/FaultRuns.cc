/*
 * Runs the real ages binary under a preloaded fault injector, or the same run inside this process,
 * and sorts what each run leaves behind into expected endings and failures. Each matrix starts
 * with fault-free runs, whose chart, and mostly output and call log too, are the reference for the
 * rest. Settings go to the injector through environment variables that must be in place when the
 * child starts, and its answers come back in a tab-separated call log. The call numbers in the
 * reference log tell the later runs where to inject, so these runs have to reach the same calls.
 * Board files and log are put back or removed before a run and examined before the next one.
 * Departures are collected as text in a summary, and the print functions turn it into a table.
 */
#include "faults/FaultRuns.h"

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "harness/ScopedEnvironment.h"
#include "harness/WorkingFolder.h"
#include "platform/posix/PosixSystem.h"
#include "support/RunError.h"

namespace ages::test::faults {

namespace {

// Variables for one injected run. Callers pass position 0 for a run without a fault; the kind is
// then still filled in but meets no call. An empty log path sends the log to /dev/null. The signal
// runs ask for the quiet form. runStdoutMatrix builds its own list, because it needs a variable
// that is not set here.
std::vector<std::pair<std::string, std::string>> injectionSettings(const Injection& injection,
                                                                   bool quiet) {
  std::vector<std::pair<std::string, std::string>> settings{
      {"LD_PRELOAD", preloadValue()},
      {"AGES_FAULT_AT", std::to_string(injection.at)},
      {"AGES_FAULT_KIND", injectorName(injection.fault)},
      {"AGES_FAULT_LOG", injection.logPath.empty() ? "/dev/null" : injection.logPath},
      {"AGES_FAULT_QUIET", quiet ? "1" : "0"},
  };
  return settings;
}

// Callback for dl_iterate_phdr, which calls it once per loaded object until it returns nonzero.
// The untyped pointer must be the std::string that receives the library's path. The first name
// that matches wins, and the string stays as it was when none does.
int findAsanRuntime(dl_phdr_info* info, size_t, void* found) {
  const char* name = info->dlpi_name;
  if (name != nullptr && (std::strstr(name, "libasan.so") != nullptr ||
                          std::strstr(name, "clang_rt.asan") != nullptr)) {
    *static_cast<std::string*>(found) = name;
    return 1;
  }
  return 0;
}

// The system interface's call that a function the injector logged in the
// real binary makes: the opens, the status call that reads an opened file's
// identity, a read at the current position or at an offset, a write, a cut,
// a close; nothing for any other function.
std::optional<CallKind> callKindOfFunction(const std::string& function) {
  // Prefixes are compared where a C library has several names for one call, so open, open64 and
  // openat all count as an open. read, write and close are compared whole. "pread" does not begin
  // with "read", so the order of these tests does not matter.
  if (function.rfind("open", 0) == 0) {
    return CallKind::Open;
  }
  if (function.rfind("fstat", 0) == 0) {
    return CallKind::OpenedIdentity;
  }
  if (function == "read") {
    return CallKind::ReadNext;
  }
  if (function.rfind("pread", 0) == 0) {
    return CallKind::ReadAt;
  }
  if (function == "write") {
    return CallKind::Write;
  }
  if (function.rfind("ftruncate", 0) == 0) {
    return CallKind::Cut;
  }
  if (function == "close") {
    return CallKind::Close;
  }
  return std::nullopt;
}

// Keeps the records that have a call number, in log order. Records with index 0 cannot be the
// target of a fault. runStdoutMatrix depends on the order, as it adds up the sizes of the writes
// to find their offsets.
std::vector<CallRecord> countedCalls(const std::vector<CallRecord>& log) {
  std::vector<CallRecord> calls;
  for (const CallRecord& record : log) {
    if (record.index > 0) {
      calls.push_back(record);
    }
  }
  return calls;
}

// A record whose function is "exit" stands for a file still open when the process ended, so one
// such record is enough.
bool leftFilesOpen(const std::vector<CallRecord>& log) {
  return std::any_of(log.begin(), log.end(),
                     [](const CallRecord& r) { return r.function == "exit"; });
}

// Every counted open that succeeded has its close in the log.
bool everyOpenClosed(const std::vector<CallRecord>& log) {
  // An open that failed gave no descriptor and needs no close, so it is left out of the balance.
  // The sum runs over all paths together: three successful opens and three closes give 0, while a
  // run that ends one close short gives 1. An empty log also gives 0, which lets a run that was
  // ended before its first open pass.
  int balance = 0;
  for (const CallRecord& record : log) {
    if (record.index == 0) {
      continue;
    }
    if (callKindOfFunction(record.function) == CallKind::Open && record.result >= 0) {
      ++balance;
    }
    if (record.function == "close") {
      --balance;
    }
  }
  return balance == 0;
}

// The time limit is tested first, so a run that has both a timeout and a signal is described as
// timed out. The exit status is shown only when neither applies. Standard error is cut to its
// first 300 bytes to keep a failure readable.
std::string describeRun(const RunResult& run) {
  std::ostringstream text;
  if (run.timedOut) {
    text << "timed out";
  } else if (run.signal != 0) {
    text << "signal " << run.signal;
  } else {
    text << "status " << run.exitStatus;
  }
  text << ", output ends \"" << outputTail(run.output) << "\"";
  if (!run.errors.empty()) {
    text << ", stderr \"" << run.errors.substr(0, 300) << "\"";
  }
  return text.str();
}

}  // namespace

// These words are the values of AGES_FAULT_KIND, so they must match what the injector reads; the
// failure texts use them too. The switch has no default, which lets a compiler warn when a new
// enumerator has no word.
const char* injectorName(InjectedFault fault) {
  switch (fault) {
    case InjectedFault::Eio:
      return "eio";
    case InjectedFault::Enospc:
      return "enospc";
    case InjectedFault::Eacces:
      return "eacces";
    case InjectedFault::Epipe:
      return "epipe";
    case InjectedFault::Eintr:
      return "eintr";
    case InjectedFault::Short:
      return "short";
  }
  return "?";
}

// Reads one record per line: index, function, path, result and note. A log that cannot be opened
// gives an empty list, the same as a run that logged nothing, so callers that need a fault to have
// happened must look for its note.
std::vector<CallRecord> readCallLog(const std::string& path) {
  std::vector<CallRecord> records;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      // The part after the last tab is stored as well, even when it is empty. A line "3, read,
      // ages.cfg, 120" with tabs between the parts and one more tab at its end gives five fields,
      // the last an empty note.
      fields.push_back(
          line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) {
        break;
      }
      start = tab + 1;
    }
    // A line without exactly five fields, such as one cut off in the middle, is skipped rather
    // than half read.
    if (fields.size() != 5) {
      continue;
    }
    CallRecord record;
    // strtol gives 0 for text without digits, so a record with an unreadable index counts as one
    // without a call number.
    record.index = std::strtol(fields[0].c_str(), nullptr, 10);
    record.function = fields[1];
    record.path = fields[2];
    record.result = std::strtol(fields[3].c_str(), nullptr, 10);
    record.note = fields[4];
    records.push_back(std::move(record));
  }
  return records;
}

// The address sanitizer's runtime has to come first among the loaded libraries, so when this test
// process has it as a shared library, its path goes in front of the injector's. With no such
// library loaded, the injector stands alone.
std::string preloadValue() {
  std::string asan;
  dl_iterate_phdr(findAsanRuntime, &asan);
  return asan.empty() ? std::string(AGES_FAULTS_LIBRARY) : asan + ":" + AGES_FAULTS_LIBRARY;
}

RunResult runInjected(const std::string& directory, const Injection& injection,
                      const RunOptions& options) {
  // The object needs its name: an unnamed temporary would end with this statement and take the
  // variables away before the child starts. They last until the run's result has been returned.
  const ScopedEnvironment environment(injectionSettings(injection, false));
  return runAgesBinary(directory, options);
}

bool hasSanitizerReport(const std::string& errors) {
  // The program itself writes one line to standard error, after a failure.
  const bool ownLine = errors.starts_with("ages: ") && errors.find('\n') == errors.size() - 1;
  return !errors.empty() && !ownLine;
}

// ---- Interrupted and short system calls of the real binary ----

RetrySummary runRetryMatrix(const BoardShape& shape) {
  RetrySummary summary;
  const FaultBoard board(shape);
  summary.boardText = describeShape(shape);
  const std::string logPath = board.dir / "calls.log";
  // The reference run, with position 0 and therefore no fault. Its chart must be read before the
  // loop, because the first reset there puts the old contents back, and its log must be read
  // before the loop deletes it.
  const RunResult clean = runInjected(board.dir.path(), Injection{0, InjectedFault::Eio, logPath});
  const std::string newChart = contentsOrAbsent(board.chartPath());
  if (clean.exitStatus != 0 || clean.signal != 0 || !hasNoReport(clean.output)) {
    summary.failures.push_back("the fault-free run did not complete: " + describeRun(clean));
    return summary;
  }
  const std::vector<CallRecord> calls = countedCalls(readCallLog(logPath));
  summary.countedCalls = calls.size();
  // A missing user base is created empty by the run, so the contents to expect afterwards are the
  // empty string and not Absent.
  const std::string usersAfter = board.users == Absent ? std::string() : board.users;
  for (const CallRecord& call : calls) {
    const std::optional<CallKind> what = callKindOfFunction(call.function);
    for (const InjectedFault fault : {InjectedFault::Eintr, InjectedFault::Short}) {
      // An interruption is tried on each counted call except the status call on an opened file,
      // and also on a function that callKindOfFunction does not know, since an empty optional is
      // unequal to any kind. A short transfer needs a call that moves bytes. The four calls on
      // ages.cfg (open, fstat, read, close) thus give three eintr runs and one short run.
      const bool applies = fault == InjectedFault::Eintr ? what != CallKind::OpenedIdentity
                                                         : what.has_value() && movesBytes(*what);
      if (!applies) {
        continue;
      }
      // The files and the log both go back to their start, so that neither a chart nor a record of
      // the previous run can be taken for this one's.
      board.reset();
      ::unlink(logPath.c_str());
      RunOptions options;
      options.timeoutSeconds = 30;
      const RunResult run =
          runInjected(board.dir.path(), Injection{call.index, fault, logPath}, options);
      const std::vector<CallRecord> log = readCallLog(logPath);
      ++summary.runs;
      // The first check that fails names the problem, and the later ones are skipped. Completion
      // comes first because the comparisons of output and files mean little for a run that was
      // stopped.
      std::string wrong;
      if (run.timedOut || run.signal != 0 || run.exitStatus != 0) {
        wrong = "did not complete";
      } else if (!run.errors.empty()) {
        wrong = "standard error written";
      } else if (run.output != clean.output) {
        wrong = "output differs";
      } else if (contentsOrAbsent(board.chartPath()) != newChart) {
        wrong = "chart differs";
      } else if (contentsOrAbsent(board.userBasePath()) != usersAfter) {
        wrong = "user base changed";
      } else if (leftFilesOpen(log) || !everyOpenClosed(log)) {
        wrong = "a file was left open";
      } else if (std::none_of(log.begin(), log.end(), [](const CallRecord& r) {
                   // A run that the fault never reached would match the reference in everything
                   // and prove nothing, so one record must carry the injector's note.
                   return r.note.rfind("injected", 0) == 0;
                 })) {
        wrong = "the fault never met its call";
      }
      if (wrong.empty()) {
        ++summary.completed;
      } else {
        summary.failures.push_back("call " + std::to_string(call.index) + " " + call.function +
                                   " " + baseName(call.path) + ", " + injectorName(fault) + ": " +
                                   wrong + "; got " + describeRun(run));
      }
    }
  }
  return summary;
}

void printRetries(const RetrySummary& summary, std::ostream& out) {
  out << "Interrupted and short system calls of the real binary\n";
  out << "  board: " << summary.boardText << "\n";
  out << "  counted system calls: " << summary.countedCalls
      << "; runs (eintr, short): " << summary.runs
      << "; completed as without the fault: " << summary.completed << "\n";
  out << "  runs outside these: " << summary.failures.size() << "\n";
  for (const std::string& failure : summary.failures) {
    out << "  " << failure << "\n";
  }
}

// ---- Failed writes to standard output ----

StdoutSummary runStdoutMatrix(bool failing) {
  StdoutSummary summary;
  FaultBoard board(BoardShape{30, true, true, 3000});
  if (failing) {
    // The extra record goes into board.users and not just into the file, because reset() writes
    // the file from there and the check after each run compares with it.
    board.users += userRecord("%1");
    board.reset();
  }
  summary.boardText = describeShape(board.shape) +
                      (failing ? ", and a last record that ends the walk with Type mismatch" : "");
  const std::string logPath = board.dir / "calls.log";
  // Does one run from a fresh board and leaves its files in place, so the caller must examine the
  // chart and the user base before it calls this again. Position 0 gives the reference run.
  auto run = [&](long at, InjectedFault fault) {
    board.reset();
    ::unlink(logPath.c_str());
    const ScopedEnvironment environment({{"LD_PRELOAD", preloadValue()},
                                         {"AGES_FAULT_AT", std::to_string(at)},
                                         {"AGES_FAULT_KIND", injectorName(fault)},
                                         {"AGES_FAULT_LOG", logPath},
                                         {"AGES_FAULT_STDIO", "1"}});
    RunOptions options;
    options.timeoutSeconds = 30;
    return runAgesBinary(board.dir.path(), options);
  };
  const RunResult clean = run(0, InjectedFault::Eio);
  const std::string cleanChart = contentsOrAbsent(board.chartPath());
  // One write of the reference run: its call number, the offset of its first byte in the whole
  // output, and its length. Writes of 10, 25 and 5 bytes get the offsets 0, 10 and 35.
  struct Write {
    long index;
    std::size_t at;
    std::size_t size;
  };
  std::vector<Write> writes;
  std::size_t position = 0;
  for (const CallRecord& call : countedCalls(readCallLog(logPath))) {
    if (call.path != "<stdout>" || call.result < 0) {
      continue;
    }
    writes.push_back({call.index, position, static_cast<std::size_t>(call.result)});
    position += static_cast<std::size_t>(call.result);
  }
  summary.writes = static_cast<int>(writes.size());
  // The logged writes must add up to the captured output, or their offsets could not be used to
  // cut a piece out of it. The exit status is not tested here, because the failing run is a valid
  // reference too.
  if (position != clean.output.size() || clean.signal != 0 || clean.timedOut) {
    summary.failures.push_back("the fault-free run: " + describeRun(clean));
    return summary;
  }
  for (const Write& write : writes) {
    for (const InjectedFault fault :
         {InjectedFault::Eio, InjectedFault::Enospc, InjectedFault::Eacces, InjectedFault::Epipe,
          InjectedFault::Eintr, InjectedFault::Short}) {
      const RunResult faulty = run(write.index, fault);
      ++summary.runs;
      // The four error kinds lose the bytes of their write. An interrupted or short write is
      // expected to be completed, so its output must equal the reference.
      const bool lost = fault != InjectedFault::Eintr && fault != InjectedFault::Short;
      // With 40 bytes of output and a lost write of 25 bytes at offset 10, bytes 0 to 9 and 35 to
      // 39 must remain, 15 in all and joined without a gap.
      const std::string expected =
          lost ? clean.output.substr(0, write.at) + clean.output.substr(write.at + write.size)
               : clean.output;
      std::string wrong;
      // Ending is judged against the reference run and not against status 0, so the same checks
      // serve the complete and the failing run.
      if (faulty.timedOut || faulty.signal != 0) {
        wrong = "did not exit";
      } else if (faulty.exitStatus != clean.exitStatus) {
        wrong = "exit status " + std::to_string(faulty.exitStatus);
      } else if (faulty.errors != clean.errors) {
        wrong = "standard error differs";
      } else if (contentsOrAbsent(board.chartPath()) != cleanChart) {
        wrong = "chart differs";
      } else if (contentsOrAbsent(board.userBasePath()) != board.users) {
        wrong = "user base changed";
      } else if (faulty.output != expected) {
        wrong = "output differs";
      }
      if (wrong.empty()) {
        // A good run raises exactly one of the two counters, so their sum equals the number of
        // runs when there are no failures.
        ++(lost ? summary.lessTheWrite : summary.identical);
      } else {
        summary.failures.push_back("standard output write " + std::to_string(write.index) + ", " +
                                   injectorName(fault) + ": " + wrong + "; got " +
                                   describeRun(faulty));
      }
    }
  }
  return summary;
}

void printStdout(const StdoutSummary& summary, std::ostream& out) {
  out << "Failed writes to standard output\n";
  out << "  board: " << summary.boardText << "\n";
  out << "  writes to standard output: " << summary.writes << "; kinds eio enospc eacces epipe "
      << "eintr short; runs: " << summary.runs << "\n";
  out << "  same output, same end (eintr, short): " << summary.identical << "\n";
  out << "  output less exactly that write, same end (errors): " << summary.lessTheWrite << "\n";
  out << "  runs outside these: " << summary.failures.size() << "\n";
  for (const std::string& failure : summary.failures) {
    out << "  " << failure << "\n";
  }
}

// ---- Break signals ----

const char* signalOutcomeName(SignalOutcome outcome) {
  // Row labels of both signal tables, which pad them to 58 columns. The longest has 56 characters;
  // one longer than 58 would not be cut but would push its counts to the right.
  switch (outcome) {
    case SignalOutcome::BrokeChartOld:
      return "*Break*, died by the signal, chart untouched";
    case SignalOutcome::BrokeChartPrefix:
      return "*Break*, died by the signal, chart = whole writes formed";
    case SignalOutcome::BrokeChartComplete:
      return "*Break*, died by the signal, chart complete";
    case SignalOutcome::CompletedFirst:
      return "signal after the last break check: completed";
    case SignalOutcome::BeforeHandlers:
      return "signal before the handlers: died, nothing opened";
    case SignalOutcome::Faulty:
      return "NOT ALLOWED";
  }
  return "?";
}

namespace {

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "?";
}

// Starts ages with the injector logging its opens and closes, sends the
// signal after the delay while reading its output, and waits for its end.
RunResult signalledRun(const std::string& directory, const std::string& logPath, int signal,
                       std::chrono::microseconds delay) {
  // Declared outside the block so that the variables can be taken away as soon as the child has
  // started. The child keeps its own copy of the environment.
  RunningAges child;
  {
    const ScopedEnvironment environment(
        injectionSettings(Injection{0, InjectedFault::Eio, logPath}, true));
    child = startAges(directory);
  }
  const auto start = std::chrono::steady_clock::now();
  const auto when = start + delay;
  std::string output;
  char buffer[65536];
  bool ended = false;
  // Output is read while waiting, since a full pipe would block the child and change the moment
  // the signal meets. The remaining time is rounded down to whole milliseconds, so the loop stops
  // with less than 1 ms left and sleep_until waits out the rest: a delay of 2500 us ends on its
  // microsecond target, not on 2 ms.
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        when - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      break;
    }
    pollfd wait{child.outputFd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) {
      continue;
    }
    const ssize_t got = ::read(child.outputFd, buffer, sizeof buffer);
    // End of output or a read error ends the reading but not the wait: the signal is still sent at
    // its time. The child has not been waited for yet, so its process id still belongs to it even
    // if it has already ended.
    if (got <= 0) {
      ended = true;
    } else {
      output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  std::this_thread::sleep_until(when);
  ::kill(child.pid, signal);
  return finishAges(child, std::move(output));
}

}  // namespace

SignalSummary runSignalTrials(int trials, long long records, unsigned seed) {
  SignalSummary summary;
  summary.trials = trials;
  summary.records = records;
  TempDir dir;
  writeFile(dir / "ages.cfg", ConfigLines{}.text());
  const std::string usersPath = dir / "users.dat";
  try {
    // A sparse user base: every record reads as zero bytes, so every user is
    // counted at the age of today's two-digit year.
    writeSparseFile(usersPath, (records + 1) * 1567);
  } catch (const std::runtime_error&) {
    summary.failures.push_back("cannot make the sparse user base");
    return summary;
  }
  struct stat before {};
  ::stat(usersPath.c_str(), &before);
  const std::string chartPath = dir / "AGES.ANS";
  // A filler that is easy to tell from a formed chart; an untouched chart is recognised by being
  // equal to it.
  const std::string oldChart(3000, 'o');
  const std::string logPath = dir / "calls.log";

  // The length of a whole run: the shortest of three signal-free runs (their
  // length varies with the machine's load).
  std::vector<double> seconds;
  std::string newChart;
  for (int calibration = 0; calibration < 3; ++calibration) {
    writeFile(chartPath, oldChart);
    const auto start = std::chrono::steady_clock::now();
    RunResult clean;
    {
      // As in the trials: the injector logs only the opens and closes.
      const ScopedEnvironment environment(
          injectionSettings(Injection{0, InjectedFault::Eio, logPath}, true));
      clean = runAgesBinary(dir.path());
    }
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    newChart = readFile(chartPath);
    if (clean.exitStatus != 0 || clean.signal != 0 || !endsWith(newChart, FinalCursor)) {
      summary.failures.push_back("the signal-free run did not complete: " + describeRun(clean));
      return summary;
    }
  }
  summary.fullRunSeconds = *std::min_element(seconds.begin(), seconds.end());

  // The same seed gives the same sequence of delays, but the point a delay reaches in the run
  // still depends on the machine's speed at that moment.
  std::mt19937 random(seed);
  // A shortest run of 0.2 s gives delays up to 210000 us, and late delays from 168000 to 210000
  // us. The extra twentieth lets some signals come when the run is already over.
  const auto longest =
      std::chrono::microseconds(static_cast<long long>(summary.fullRunSeconds * 1.05 * 1e6));
  // Half the delays spread over the whole run, half over its last fifth,
  // where the chart is formed and written (a few percent of the run).
  std::uniform_int_distribution<long long> delays(0, longest.count());
  std::uniform_int_distribution<long long> lateDelays(longest.count() * 4 / 5, longest.count());
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int trial = 0; trial < trials; ++trial) {
    // The signal repeats every three trials and the range of delays every two, so six trials in a
    // row bring each signal once with each range.
    const int signal = signals[trial % 3];
    const std::chrono::microseconds delay(trial % 2 == 0 ? delays(random) : lateDelays(random));
    // The chart is written anew for each trial. The user base is left alone, as a run must not
    // change it and one state from before the trials serves for all of them.
    writeFile(chartPath, oldChart);
    ::unlink(logPath.c_str());
    const RunResult run = signalledRun(dir.path(), logPath, signal, delay);
    const std::vector<CallRecord> log = readCallLog(logPath);
    const std::string chart = readFile(chartPath);
    struct stat after {};
    ::stat(usersPath.c_str(), &after);

    // Death by the signal that was sent; death by another one does not count and ends as Faulty.
    const bool died = run.signal == signal;
    const bool broke = endsWith(run.output, "*Break*") && occurrences(run.output, "*Break*") == 1 &&
                       run.output.find("module AGES") == std::string::npos;
    // The chart must be a beginning of the new one, longer than one write-out, and the next byte
    // of the new chart must start an escape sequence, which marks the edge between two formed
    // writes. The size test has to come before the index, as it keeps that index inside newChart.
    const bool prefix = chart.size() > WriteOut && chart.size() < newChart.size() &&
                        newChart.compare(0, chart.size(), chart) == 0 &&
                        newChart[chart.size()] == '\x1b';
    const bool anyOpen = std::any_of(log.begin(), log.end(), [](const CallRecord& r) {
      return r.index > 0 && callKindOfFunction(r.function) == CallKind::Open;
    });
    // Size and modification time stand in for the contents, which would be slow to compare for a
    // large sparse file.
    const bool usersSame = after.st_size == before.st_size &&
                           after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                           after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    // Faulty is the starting value, so a combination that no branch names, such as a proper break
    // with a chart cut inside a write, stays a failure. The first branch holds what no ending may
    // show, whatever the rest looks like.
    SignalOutcome outcome = SignalOutcome::Faulty;
    if (!usersSame || !everyOpenClosed(log) || leftFilesOpen(log) || run.timedOut ||
        !run.errors.empty()) {
      outcome = SignalOutcome::Faulty;
    } else if (died && broke) {
      if (chart == oldChart) {
        outcome = SignalOutcome::BrokeChartOld;
      } else if (chart == newChart) {
        outcome = SignalOutcome::BrokeChartComplete;
      } else if (prefix) {
        outcome = SignalOutcome::BrokeChartPrefix;
      }
    } else if (run.signal == 0 && run.exitStatus == 0 && hasNoReport(run.output) &&
               chart == newChart) {
      outcome = SignalOutcome::CompletedFirst;
    } else if (died && run.output.empty() && !anyOpen && chart == oldChart) {
      // A signal that came before the program could handle it: no output, no counted open, and the
      // old chart. If a file had been opened, the same death would be a failure.
      outcome = SignalOutcome::BeforeHandlers;
    }
    ++summary.bySignal[signal][outcome];
    if (outcome == SignalOutcome::Faulty) {
      std::ostringstream line;
      line << signalName(signal) << " after " << delay.count() << " us: " << describeRun(run)
           << ", chart " << chart.size() << " bytes (new " << newChart.size() << ", old "
           << oldChart.size() << ")" << (usersSame ? "" : ", user base changed")
           << (everyOpenClosed(log) ? "" : ", a file was not closed");
      summary.failures.push_back(line.str());
    }
  }
  return summary;
}

void printSignals(const SignalSummary& summary, std::ostream& out) {
  out << "Break signals at random moments\n";
  out << "  user base: sparse, " << summary.records << " records; a full run takes " << std::fixed
      << std::setprecision(3) << summary.fullRunSeconds
      << " s at the shortest; delays uniform from 0 to 1.05 times that (every other trial)\n"
      << "  or over the last fifth of that span (the others)\n";
  out << "  trials: " << summary.trials << "\n\n";
  out << "  " << std::left << std::setw(58) << "outcome" << std::right << std::setw(9) << "SIGINT"
      << std::setw(9) << "SIGTERM" << std::setw(9) << "SIGHUP"
      << "\n";
  // The loop counts through the enumerators as numbers, so they must stay consecutive with Faulty
  // as the last, or a row would be missing.
  for (int o = 0; o <= static_cast<int>(SignalOutcome::Faulty); ++o) {
    const auto outcome = static_cast<SignalOutcome>(o);
    out << "  " << std::left << std::setw(58) << signalOutcomeName(outcome) << std::right;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      int count = 0;
      // The summary is const and holds no entry for an outcome that did not occur, so a search is
      // used and a missing entry prints as 0.
      const auto bySignal = summary.bySignal.find(signal);
      if (bySignal != summary.bySignal.end()) {
        const auto found = bySignal->second.find(outcome);
        if (found != bySignal->second.end()) {
          count = found->second;
        }
      }
      out << std::setw(9) << count;
    }
    out << "\n";
  }
  for (const std::string& failure : summary.failures) {
    out << "  " << failure << "\n";
  }
}

// ---- Break requests at every call, inside this process ----

BreakSummary runBreakMatrix(const BoardShape& shape) {
  BreakSummary summary;
  const FaultBoard board(shape);
  summary.boardText = describeShape(shape);
  // The reference run with no rules. Its log lists each call of the run, and each of these calls
  // gets one further run with a break request.
  const InProcessRun clean = runInProcess(board, {});
  const std::string newChart = contentsOrAbsent(board.chartPath());
  summary.newChartSize = newChart.size();
  if (clean.end.status != 0 || clean.end.signal != 0 || !hasNoReport(clean.output)) {
    summary.failures.push_back("the fault-free run did not complete: " + describeInProcess(clean));
    return summary;
  }
  summary.calls = clean.log.size();
  for (const LoggedCall& call : clean.log) {
    ++summary.callsByKind[callKindName(call.kind)];
  }
  // A missing file is created, empty, by its open. It must exist when its
  // open came at or before the call of the request; after a later open it
  // may, as the open may come before the run's next break check.
  auto openedBy = [&](std::size_t call, const std::string& name) {
    // The range takes in the call of the request itself, hence the + 1: for call index 5 it covers
    // the indexes 0 to 5. The index is always below the log's size, so the end stays within the
    // log.
    return std::any_of(clean.log.begin(), clean.log.begin() + static_cast<long>(call) + 1,
                       [&](const LoggedCall& logged) {
                         return logged.kind == CallKind::Open && baseName(logged.path) == name;
                       });
  };
  // Tells whether a file is as a break before any chart output would leave it. A file that was
  // there must be unchanged. One that was missing must be empty, or may still be missing if its
  // open comes after the request: with an open at index 8, a request at index 6 allows both, one
  // at index 8 only the empty file.
  auto asLeft = [&](const std::string& contents, const std::string& before, std::size_t call,
                    const std::string& name) {
    if (before != Absent) {
      return contents == before;
    }
    return contents == std::string() || (!openedBy(call, name) && contents == Absent);
  };
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (std::size_t i = 0; i < clean.log.size(); ++i) {
    // The signals take turns over the calls, so indexes 0, 3 and 6 get SIGINT; a call meets one
    // signal and not all three.
    const int signal = signals[i % 3];
    // ruleAt is used for its aim: the kind of call, the path and the count that single out call i.
    // The error it was asked for is then replaced by a break request, which carries the signal.
    FaultRule rule = ruleAt(clean.log, i, FaultKind::Eio);
    rule.action = FaultAction::Break;
    rule.breakSignal = signal;
    const InProcessRun run = runInProcess(board, {rule});
    const std::string chart = contentsOrAbsent(board.chartPath());
    const bool usersAsLeft =
        asLeft(contentsOrAbsent(board.userBasePath()), board.users, i, "users.dat");
    const bool untouched = asLeft(chart, board.oldChart, i, "AGES.ANS");
    // Inside this process the signal is not a death but a value in the run's end, with status 0
    // beside it.
    const bool broke = run.end.signal == signal && run.end.status == 0 &&
                       endsWith(run.output, "*Break*") && occurrences(run.output, "*Break*") == 1 &&
                       run.output.find("module AGES") == std::string::npos;
    // The chart's writes formed before the break, sent out by the close: a
    // beginning of the new chart that ends where one of its writes ends.
    const bool wholeWrites =
        chart != Absent && chart.size() > WriteOut && chart.size() < newChart.size() &&
        newChart.compare(0, chart.size(), chart) == 0 && newChart[chart.size()] == '\x1b';
    // The request must have come with its call: a run whose calls went
    // otherwise checks nothing.
    const bool met = std::any_of(run.log.begin(), run.log.end(),
                                 [](const LoggedCall& logged) { return logged.faulted; });
    auto outcome = SignalOutcome::Faulty;
    // The order of the branches matters. An unmet request, a changed user base or an open file
    // rules out every good ending, and an untouched chart is tested before the new one. For a
    // chart that was missing, an empty file therefore counts as the old chart.
    if (!met || !usersAsLeft || !run.leftOpen.empty()) {
      outcome = SignalOutcome::Faulty;
    } else if (broke && untouched) {
      outcome = SignalOutcome::BrokeChartOld;
    } else if (broke && chart == newChart) {
      outcome = SignalOutcome::BrokeChartComplete;
    } else if (broke && wholeWrites) {
      outcome = SignalOutcome::BrokeChartPrefix;
    } else if (run.end.signal == 0 && run.end.status == 0 && hasNoReport(run.output) &&
               chart == newChart) {
      outcome = SignalOutcome::CompletedFirst;
    }
    // The outcome is stored as a number here, unlike in runSignalTrials, so printBreaks has to
    // convert it in the same way to find the count.
    ++summary.bySignal[signal][static_cast<int>(outcome)];
    // Recorded for every run, failures included. The call number starts at 1, as in the failure
    // texts, while the index i starts at 0.
    summary.ends.push_back(BreakEnd{static_cast<long>(i) + 1, signal, broke, chart.size()});
    if (outcome == SignalOutcome::Faulty) {
      std::ostringstream line;
      line << signalName(signal) << " at call " << i + 1 << " (" << callKindName(rule.kind) << " "
           << rule.at << " of " << baseName(rule.path) << "): " << describeInProcess(run)
           << ", chart " << chart.size() << " bytes (new " << newChart.size() << ")"
           << (run.leftOpen.empty() ? "" : ", a file was left open")
           << (met ? "" : ", the request never came") << (usersAsLeft ? "" : ", user base changed");
      summary.failures.push_back(line.str());
    }
  }
  return summary;
}

void printBreaks(const BreakSummary& summary, std::ostream& out) {
  out << "Break requests at every call\n";
  out << "  board: " << summary.boardText << "\n";
  out << "  calls of the fault-free run: " << summary.calls << " (";
  bool first = true;
  for (const auto& [kind, count] : summary.callsByKind) {
    out << (first ? "" : ", ") << kind << " " << count;
    first = false;
  }
  out << ")\n\n";
  out << "  " << std::left << std::setw(58) << "outcome" << std::right << std::setw(9) << "SIGINT"
      << std::setw(9) << "SIGTERM" << std::setw(9) << "SIGHUP"
      << "\n";
  // BeforeHandlers has no row, since runBreakMatrix never gives that outcome: its requests come
  // with a call of the run and not from outside.
  for (const SignalOutcome outcome :
       {SignalOutcome::BrokeChartOld, SignalOutcome::BrokeChartPrefix,
        SignalOutcome::BrokeChartComplete, SignalOutcome::CompletedFirst, SignalOutcome::Faulty}) {
    out << "  " << std::left << std::setw(58) << signalOutcomeName(outcome) << std::right;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      int count = 0;
      const auto bySignal = summary.bySignal.find(signal);
      if (bySignal != summary.bySignal.end()) {
        const auto found = bySignal->second.find(static_cast<int>(outcome));
        if (found != bySignal->second.end()) {
          count = found->second;
        }
      }
      out << std::setw(9) << count;
    }
    out << "\n";
  }
  for (const std::string& failure : summary.failures) {
    out << "  " << failure << "\n";
  }
}

}  // namespace ages::test::faults
