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
#include <thread>
#include <utility>

namespace ages::test::faults {

namespace {

constexpr std::size_t kWriteOut = 512;
// The last write of every chart: the final cursor position and a line end.
constexpr std::string_view kFinalCursor = "\x1b[23;1H\r\n";

// Sets environment variables for the children started while it lives (the
// harness starts them with this process's environment) and restores them.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> settings) {
    for (auto& [name, value] : settings) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::vector<std::pair<std::string, std::string>> injectionSettings(const Injection& injection,
                                                                   bool quiet) {
  std::vector<std::pair<std::string, std::string>> settings{
      {"LD_PRELOAD", preloadValue()},
      {"AGES_FAULT_AT", std::to_string(injection.at)},
      {"AGES_FAULT_KIND", kindName(injection.kind)},
      {"AGES_FAULT_LOG", injection.logPath.empty() ? "/dev/null" : injection.logPath},
      {"AGES_FAULT_QUIET", quiet ? "1" : "0"},
  };
  return settings;
}

int findAsanRuntime(dl_phdr_info* info, size_t, void* found) {
  const char* name = info->dlpi_name;
  if (name != nullptr && (std::strstr(name, "libasan.so") != nullptr ||
                          std::strstr(name, "clang_rt.asan") != nullptr)) {
    *static_cast<std::string*>(found) = name;
    return 1;
  }
  return 0;
}

bool endsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Role { Config, UserBase, Chart, Other };
Role roleOf(const std::string& path) {
  const std::string name = baseName(path);
  if (name == "ages.cfg") return Role::Config;
  if (name == "users.dat") return Role::UserBase;
  if (name == "AGES.ANS" || path == "/dev/null") return Role::Chart;
  return Role::Other;
}

enum class CallKind { Open, Stat, Read, Write, Cut, Close, Other };
CallKind callKindOf(const std::string& function) {
  if (function.rfind("open", 0) == 0) return CallKind::Open;
  if (function.rfind("fstat", 0) == 0) return CallKind::Stat;
  if (function == "read" || function.rfind("pread", 0) == 0) return CallKind::Read;
  if (function == "write") return CallKind::Write;
  if (function.rfind("ftruncate", 0) == 0) return CallKind::Cut;
  if (function == "close") return CallKind::Close;
  return CallKind::Other;
}

std::vector<CallRecord> countedCalls(const std::vector<CallRecord>& log) {
  std::vector<CallRecord> calls;
  for (const CallRecord& record : log) {
    if (record.index > 0) calls.push_back(record);
  }
  return calls;
}

bool leftFilesOpen(const std::vector<CallRecord>& log) {
  return std::any_of(log.begin(), log.end(),
                     [](const CallRecord& r) { return r.function == "exit"; });
}

// Every counted open that succeeded has its close in the log.
bool everyOpenClosed(const std::vector<CallRecord>& log) {
  int balance = 0;
  for (const CallRecord& record : log) {
    if (record.index == 0) continue;
    if (callKindOf(record.function) == CallKind::Open && record.result >= 0) ++balance;
    if (record.function == "close") --balance;
  }
  return balance == 0;
}

std::string describeRun(const RunResult& run) {
  std::ostringstream text;
  if (run.timedOut) {
    text << "timed out";
  } else if (run.signal != 0) {
    text << "signal " << run.signal;
  } else {
    text << "status " << run.exitStatus;
  }
  std::string tail = run.output.substr(run.output.size() > 90 ? run.output.size() - 90 : 0);
  for (char& c : tail) {
    if (c == '\r') c = '~';
    if (c == '\n') c = '|';
  }
  text << ", output ends \"" << tail << "\"";
  if (!run.errors.empty()) text << ", stderr \"" << run.errors.substr(0, 300) << "\"";
  return text.str();
}

}  // namespace

const char* kindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Eio:
      return "eio";
    case FaultKind::Enospc:
      return "enospc";
    case FaultKind::Eacces:
      return "eacces";
    case FaultKind::Eintr:
      return "eintr";
    case FaultKind::Short:
      return "short";
    case FaultKind::Full:
      return "full";
  }
  return "?";
}

std::vector<CallRecord> readCallLog(const std::string& path) {
  std::vector<CallRecord> records;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(
          line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() != 5) continue;
    CallRecord record;
    record.index = std::strtol(fields[0].c_str(), nullptr, 10);
    record.function = fields[1];
    record.path = fields[2];
    record.result = std::strtol(fields[3].c_str(), nullptr, 10);
    record.note = fields[4];
    records.push_back(std::move(record));
  }
  return records;
}

std::string preloadValue() {
  std::string asan;
  dl_iterate_phdr(findAsanRuntime, &asan);
  return asan.empty() ? std::string(AGES_FAULTS_LIBRARY) : asan + ":" + AGES_FAULTS_LIBRARY;
}

RunResult runInjected(const std::string& directory, const Injection& injection,
                      const RunOptions& options) {
  const ScopedEnvironment environment(injectionSettings(injection, false));
  return runAges(directory, options);
}

std::string spreadUserBase(int users) {
  const int year = currentTwoDigitYear();
  std::vector<std::string> years;
  for (int i = 0; i < users; ++i) {
    const int age = 10 + (i * 7) % 70;
    const int birth = ((year - age) % 100 + 100) % 100;
    char text[3];
    std::snprintf(text, sizeof text, "%02d", birth);
    years.emplace_back(text);
  }
  return userBase(years);
}

std::string describeShape(const BoardShape& shape) {
  std::ostringstream text;
  text << "14-line ages.cfg, ";
  if (shape.userBaseExists) {
    text << shape.users << " user records";
  } else {
    text << "no users.dat";
  }
  text << ", ";
  if (shape.chartIsDevice) {
    text << "chart path NUL (the null device)";
  } else if (shape.chartExists) {
    text << "existing chart of " << shape.oldChartSize << " bytes";
  } else {
    text << "no chart file";
  }
  return text.str();
}

std::string contentsOrAbsent(const std::string& path) {
  return fileExists(path) ? readFile(path) : kAbsent;
}

FaultBoard::FaultBoard(const BoardShape& boardShape)
    : shape(boardShape),
      config([&] {
        ConfigLines lines;
        if (boardShape.chartIsDevice) lines.chartPath = "NUL";
        return lines.text();
      }()),
      users(boardShape.userBaseExists ? spreadUserBase(boardShape.users) : kAbsent) {
  if (shape.chartExists && !shape.chartIsDevice) {
    std::mt19937 random(static_cast<unsigned>(shape.oldChartSize));
    oldChart.resize(shape.oldChartSize);
    for (char& c : oldChart) c = static_cast<char>('A' + random() % 26);
  } else {
    oldChart = kAbsent;
  }
  reset();
}

void FaultBoard::reset() const {
  writeFile(dir / "ages.cfg", config);
  if (users == kAbsent) {
    ::unlink(userBasePath().c_str());
  } else {
    writeFile(userBasePath(), users);
  }
  if (oldChart == kAbsent) {
    ::unlink(chartPath().c_str());
  } else {
    writeFile(chartPath(), oldChart);
  }
}

const char* chartStateName(ChartState state) {
  switch (state) {
    case ChartState::Old:
      return "old contents";
    case ChartState::Complete:
      return "complete new chart";
    case ChartState::WholeWriteOuts:
      return "whole write-outs";
    case ChartState::ShortWriteOut:
      return "whole write-outs + short one";
    case ChartState::Other:
      return "other";
  }
  return "?";
}

ChartState classifyChart(const std::string& chart, const std::string& oldChart,
                         const std::string& newChart) {
  if (chart == oldChart) return ChartState::Old;
  if (chart == newChart) return ChartState::Complete;
  if (chart != kAbsent && chart.size() < newChart.size() &&
      newChart.compare(0, chart.size(), chart) == 0) {
    return chart.size() % kWriteOut == 0 ? ChartState::WholeWriteOuts : ChartState::ShortWriteOut;
  }
  return ChartState::Other;
}

bool endsWithReport(const std::string& output, const std::string& message, int line) {
  const std::string start =
      "\r\n" + message + " in line " +
      (line == 0 ? std::string("No line number in ") : std::to_string(line) + " of ") +
      "module AGES     at address ";
  const std::size_t whole = start.size() + 11;  // XXXX:XXXX and the line end
  if (output.size() < whole) return false;
  const std::string tail = output.substr(output.size() - whole);
  if (tail.compare(0, start.size(), start) != 0) return false;
  const std::string address = tail.substr(start.size());
  for (int i = 0; i < 9; ++i) {
    if (i == 4 ? address[4] != ':' : !isHexDigit(address[static_cast<std::size_t>(i)]))
      return false;
  }
  return address.substr(9) == "\r\n" && occurrences(output, "module AGES") == 1;
}

bool hasNoReport(const std::string& output) {
  return output.find("module AGES") == std::string::npos &&
         output.find("*Break*") == std::string::npos;
}

bool hasSanitizerReport(const std::string& errors) {
  // The program itself never writes to standard error.
  return !errors.empty();
}

Expected expectedOutcome(const std::vector<CallRecord>& calls, std::size_t call, FaultKind kind,
                         const FaultBoard& board, std::size_t newChartSize) {
  const CallRecord& record = calls[call];
  const Role role = roleOf(record.path);
  const CallKind what = callKindOf(record.function);
  Expected expected;
  const bool transfers = what == CallKind::Read || what == CallKind::Write;
  if ((kind == FaultKind::Short && !transfers) ||
      (kind == FaultKind::Full && what != CallKind::Write) ||
      (kind == FaultKind::Eintr && what == CallKind::Stat) || role == Role::Other ||
      what == CallKind::Other) {
    expected.applicable = false;
    return expected;
  }
  // EINTR is retried and a short transfer continued: the run completes.
  if (kind == FaultKind::Eintr || kind == FaultKind::Short) {
    expected.userBaseCreated = !board.shape.userBaseExists;
    return expected;
  }

  // The write-outs of the chart in the fault-free run, and the numbered line
  // each belongs to: the one in the close is line 400; one during the chart
  // belongs to the write whose byte found the buffer full (the final cursor
  // write is line 400, every other write after the clear-screen one 220).
  std::vector<std::size_t> writeOutSizes;
  std::size_t writeOutNumber = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (roleOf(calls[i].path) == Role::Chart && callKindOf(calls[i].function) == CallKind::Write) {
      writeOutSizes.push_back(static_cast<std::size_t>(calls[i].result));
      if (i == call) writeOutNumber = writeOutSizes.size();
    }
  }
  auto lineOfWriteOut = [&](std::size_t k) {
    if (k >= writeOutSizes.size()) return 400;
    return kWriteOut * k >= newChartSize - kFinalCursor.size() ? 400 : 220;
  };

  // A device receives each write as it is formed, and any failed write to
  // it is "Device I/O error": in line 200 for the clear-screen write, 400 for
  // the final cursor write and the close, 220 for the others.
  if (role == Role::Chart && board.shape.chartIsDevice &&
      (what == CallKind::Write || what == CallKind::Close)) {
    std::size_t number = 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (roleOf(calls[i].path) == Role::Chart &&
          callKindOf(calls[i].function) == CallKind::Write) {
        ++total;
        if (i == call) number = total;
      }
    }
    expected.userBaseCreated = !board.shape.userBaseExists;
    expected.status = 57;
    expected.message = "Device I/O error";
    expected.lines = {what == CallKind::Close ? 400
                      : number == 1           ? 200
                      : number == total       ? 400
                                              : 220};
    return expected;
  }

  if (kind == FaultKind::Full) {
    expected.userBaseCreated = !board.shape.userBaseExists;
    const std::size_t n = static_cast<std::size_t>(record.result);
    expected.status = 61;
    expected.message = "Disk full";
    expected.lines = {lineOfWriteOut(writeOutNumber)};
    expected.chartSize = kWriteOut * (writeOutNumber - 1) + n / 2;
    expected.chart = expected.chartSize % kWriteOut == 0 ? ChartState::WholeWriteOuts
                                                         : ChartState::ShortWriteOut;
    return expected;
  }

  // A missing file that an earlier call created exists, empty, afterwards.
  auto openedBefore = [&](Role which) {
    for (std::size_t i = 0; i < call; ++i) {
      if (roleOf(calls[i].path) == which && callKindOf(calls[i].function) == CallKind::Open &&
          calls[i].result >= 0) {
        return true;
      }
    }
    return false;
  };
  expected.userBaseCreated = !board.shape.userBaseExists && openedBefore(Role::UserBase);
  // The chart before its first write-out: the old contents, or an empty file
  // once a missing chart has been created.
  const ChartState unwritten =
      !board.shape.chartExists && !board.shape.chartIsDevice && openedBefore(Role::Chart)
          ? ChartState::WholeWriteOuts
          : ChartState::Old;

  const int column = kind == FaultKind::Eio ? 0 : kind == FaultKind::Enospc ? 1 : 2;
  auto fail = [&](std::array<int, 3> numbers, std::vector<int> lines, ChartState chart) {
    static const std::map<int, std::string> messages{
        {53, "File not found"}, {57, "Device I/O error"},       {61, "Disk full"},
        {67, "Too many files"}, {75, "Path/File access error"},
    };
    expected.status = numbers[static_cast<std::size_t>(column)];
    expected.message = messages.at(expected.status);
    expected.lines = std::move(lines);
    expected.chart = chart;
  };
  switch (role) {
    case Role::Config: {
      bool firstRead = true;
      for (std::size_t i = 0; i < call; ++i) {
        if (roleOf(calls[i].path) == Role::Config &&
            callKindOf(calls[i].function) == CallKind::Read)
          firstRead = false;
      }
      if (what == CallKind::Open || what == CallKind::Stat) {
        fail({57, 53, 75}, {0}, unwritten);
      } else if (what == CallKind::Read) {
        // A read refused for a reason not told apart is "Path/File access
        // error" (the file is open by then), not the opening's "File not found".
        fail({57, 75, 75}, firstRead ? std::vector<int>{0} : std::vector<int>{0, 10}, unwritten);
      }
      // The close of the configuration file loses nothing: not reported.
      break;
    }
    case Role::UserBase:
      if (what == CallKind::Open || what == CallKind::Stat) {
        fail({57, 67, 75}, {10}, unwritten);
      } else if (what == CallKind::Read) {
        fail({57, 75, 75}, {50}, unwritten);
      }
      // The user base is only read: its close is not reported.
      break;
    case Role::Chart:
      if (what == CallKind::Open || what == CallKind::Stat) {
        fail({57, 67, 75}, {10}, unwritten);
      } else if (what == CallKind::Cut) {
        fail({57, 61, 75}, {lineOfWriteOut(1)}, unwritten);
      } else if (what == CallKind::Write) {
        fail({57, 61, 75}, {lineOfWriteOut(writeOutNumber)}, ChartState::WholeWriteOuts);
        expected.chartSize = kWriteOut * (writeOutNumber - 1);
        if (expected.chartSize == 0) expected.chart = ChartState::WholeWriteOuts;
      } else if (what == CallKind::Close) {
        fail({57, 61, 75}, {400}, ChartState::Complete);
      }
      break;
    case Role::Other:
      break;
  }
  // A run that completes has created a missing user base.
  if (expected.status == 0) expected.userBaseCreated = !board.shape.userBaseExists;
  return expected;
}

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::CompleteRun:
      return "completed, complete chart";
    case Outcome::FailedChartOld:
      return "failed, chart untouched";
    case Outcome::FailedWholeWriteOuts:
      return "failed, chart = whole write-outs";
    case Outcome::FailedShortWriteOut:
      return "failed, chart = write-outs + stored part";
    case Outcome::FailedChartComplete:
      return "failed at close, chart complete";
    case Outcome::FailedOnDevice:
      return "failed, chart sent to the null device";
    case Outcome::Crashed:
      return "NOT ALLOWED: crashed (signal)";
    case Outcome::SanitizerReport:
      return "NOT ALLOWED: sanitizer/stderr report";
    case Outcome::TimedOut:
      return "NOT ALLOWED: hang (timeout)";
    case Outcome::WrongStatus:
      return "NOT ALLOWED: wrong exit status";
    case Outcome::WrongReport:
      return "NOT ALLOWED: wrong report";
    case Outcome::UserBaseChanged:
      return "NOT ALLOWED: user base changed";
    case Outcome::ChartWrong:
      return "NOT ALLOWED: chart in no allowed form";
    case Outcome::FileLeftOpen:
      return "NOT ALLOWED: file left open";
    case Outcome::NotAsExpected:
      return "NOT ALLOWED: allowed form, not the one the rules give";
  }
  return "?";
}

bool isAllowed(Outcome outcome) {
  switch (outcome) {
    case Outcome::CompleteRun:
    case Outcome::FailedChartOld:
    case Outcome::FailedWholeWriteOuts:
    case Outcome::FailedShortWriteOut:
    case Outcome::FailedChartComplete:
    case Outcome::FailedOnDevice:
      return true;
    default:
      return false;
  }
}

namespace {

Outcome classifyInjectedRun(const RunResult& run, const std::vector<CallRecord>& log,
                            const FaultBoard& board, const std::string& newChart,
                            const Expected& expected, std::string& why) {
  if (run.timedOut) return Outcome::TimedOut;
  if (run.signal != 0) return Outcome::Crashed;
  if (hasSanitizerReport(run.errors)) return Outcome::SanitizerReport;
  const std::string users = contentsOrAbsent(board.userBasePath());
  if (users != (expected.userBaseCreated ? std::string() : board.users)) {
    return Outcome::UserBaseChanged;
  }
  if (leftFilesOpen(log)) return Outcome::FileLeftOpen;
  const std::string chart = contentsOrAbsent(board.chartPath());
  if (board.shape.chartIsDevice && chart != kAbsent) return Outcome::ChartWrong;
  const ChartState state =
      board.shape.chartIsDevice ? expected.chart : classifyChart(chart, board.oldChart, newChart);
  if (state == ChartState::Other) return Outcome::ChartWrong;
  if (run.exitStatus != expected.status) return Outcome::WrongStatus;
  if (expected.status == 0) {
    if (!hasNoReport(run.output)) return Outcome::WrongReport;
  } else if (std::none_of(expected.lines.begin(), expected.lines.end(), [&](int line) {
               return endsWithReport(run.output, expected.message, line);
             })) {
    return Outcome::WrongReport;
  }
  const bool prefix = !board.shape.chartIsDevice &&
                      (state == ChartState::WholeWriteOuts || state == ChartState::ShortWriteOut);
  if (state != expected.chart || (prefix && chart.size() != expected.chartSize)) {
    why = std::string("chart ") + chartStateName(state) + " of " + std::to_string(chart.size()) +
          " bytes, expected " + chartStateName(expected.chart) +
          (prefix ? " of " + std::to_string(expected.chartSize) + " bytes" : "");
    return Outcome::NotAsExpected;
  }
  if (expected.status == 0) return Outcome::CompleteRun;
  if (board.shape.chartIsDevice && expected.chart != ChartState::Old) {
    return Outcome::FailedOnDevice;
  }
  switch (state) {
    case ChartState::Old:
      return Outcome::FailedChartOld;
    case ChartState::WholeWriteOuts:
      return Outcome::FailedWholeWriteOuts;
    case ChartState::ShortWriteOut:
      return Outcome::FailedShortWriteOut;
    default:
      return Outcome::FailedChartComplete;
  }
}

std::string describeExpected(const Expected& expected) {
  std::ostringstream text;
  text << "status " << expected.status;
  if (expected.status != 0) {
    text << " \"" << expected.message << "\" in line";
    for (int line : expected.lines)
      text << ' ' << (line == 0 ? std::string("none") : std::to_string(line));
  }
  text << ", chart " << chartStateName(expected.chart);
  return text.str();
}

}  // namespace

MatrixSummary runFaultMatrix(const BoardShape& shape) {
  MatrixSummary summary;
  FaultBoard board(shape);
  const std::string logPath = board.dir / "calls.log";
  summary.boardText = describeShape(shape);

  const RunResult clean = runInjected(board.dir.path(), Injection{0, FaultKind::Eio, logPath});
  const std::string newChart = contentsOrAbsent(board.chartPath());
  summary.newChartSize = newChart.size();
  if (clean.exitStatus != 0 || clean.signal != 0 || !hasNoReport(clean.output) ||
      (!shape.chartIsDevice && !endsWith(newChart, kFinalCursor))) {
    summary.failures.push_back("the fault-free run did not complete: " + describeRun(clean));
    return summary;
  }
  const std::vector<CallRecord> calls = countedCalls(readCallLog(logPath));
  summary.countedCalls = calls.size();
  for (const CallRecord& call : calls) ++summary.callsByFunction[call.function];

  for (std::size_t i = 0; i < calls.size(); ++i) {
    for (const FaultKind kind : kAllKinds) {
      const Expected expected = expectedOutcome(calls, i, kind, board, newChart.size());
      if (!expected.applicable) {
        ++summary.notApplicable;
        continue;
      }
      board.reset();
      ::unlink(logPath.c_str());
      RunOptions options;
      options.timeoutSeconds = 30;
      const RunResult run =
          runInjected(board.dir.path(), Injection{calls[i].index, kind, logPath}, options);
      std::string why;
      const Outcome outcome =
          classifyInjectedRun(run, readCallLog(logPath), board, newChart, expected, why);
      ++summary.runs;
      ++summary.byOutcome[outcome];
      ++summary.byKind[kindName(kind)][outcome];
      if (!isAllowed(outcome)) {
        std::ostringstream line;
        line << "call " << calls[i].index << " " << calls[i].function << " "
             << baseName(calls[i].path) << ", " << kindName(kind) << ": " << outcomeName(outcome)
             << (why.empty() ? "" : " (" + why + ")") << "; expected " << describeExpected(expected)
             << "; got " << describeRun(run) << "; reproduce in a board like this one with "
             << "AGES_FAULT_AT=" << calls[i].index << " AGES_FAULT_KIND=" << kindName(kind)
             << " LD_PRELOAD=" << AGES_FAULTS_LIBRARY << " setsid ages </dev/null";
        summary.failures.push_back(line.str());
      }
    }
  }
  return summary;
}

void printMatrix(const MatrixSummary& summary, std::ostream& out) {
  out << "Fault matrix\n";
  out << "  board: " << summary.boardText << "\n";
  if (summary.newChartSize != kAbsent.size() ||
      summary.boardText.find("NUL") == std::string::npos) {
    out << "  new chart: " << summary.newChartSize << " bytes\n";
  }
  out << "  counted calls of the fault-free run: " << summary.countedCalls << " (";
  bool first = true;
  for (const auto& [function, count] : summary.callsByFunction) {
    out << (first ? "" : ", ") << function << " " << count;
    first = false;
  }
  out << ")\n";
  out << "  errno kinds: eio enospc eacces eintr; transfer kinds: short (half), full (half, then "
         "ENOSPC)\n";
  out << "  injected runs: " << summary.runs << " (" << summary.notApplicable
      << " call/kind pairs not applicable: short/full on non-transfers, EINTR on fstat)\n\n";

  std::vector<Outcome> shown;
  for (int o = 0; o <= static_cast<int>(Outcome::NotAsExpected); ++o) {
    shown.push_back(static_cast<Outcome>(o));
  }
  out << "  " << std::left << std::setw(56) << "outcome class" << std::right;
  for (const FaultKind kind : kAllKinds) out << std::setw(7) << kindName(kind);
  out << std::setw(7) << "all"
      << "\n";
  for (const Outcome outcome : shown) {
    out << "  " << std::left << std::setw(56) << outcomeName(outcome) << std::right;
    for (const FaultKind kind : kAllKinds) {
      const auto byKind = summary.byKind.find(kindName(kind));
      int count = 0;
      if (byKind != summary.byKind.end()) {
        const auto found = byKind->second.find(outcome);
        if (found != byKind->second.end()) count = found->second;
      }
      out << std::setw(7) << count;
    }
    const auto total = summary.byOutcome.find(outcome);
    out << std::setw(7) << (total == summary.byOutcome.end() ? 0 : total->second) << "\n";
  }
  int outside = 0;
  for (const auto& [outcome, count] : summary.byOutcome) {
    if (!isAllowed(outcome)) outside += count;
  }
  out << "\n  runs outside the allowed classes: " << outside << "\n";
  for (const std::string& failure : summary.failures) out << "  " << failure << "\n";
}

// ---- Failed writes to standard output ----

StdoutSummary runStdoutMatrix(bool failing) {
  StdoutSummary summary;
  FaultBoard board(BoardShape{30, true, true, 3000});
  if (failing) {
    board.users += userRecord("%1");
    board.reset();
  }
  summary.boardText = describeShape(board.shape) +
                      (failing ? ", and a last record that ends the walk with Type mismatch" : "");
  const std::string logPath = board.dir / "calls.log";
  auto run = [&](long at, const char* kind) {
    board.reset();
    ::unlink(logPath.c_str());
    const ScopedEnvironment environment({{"LD_PRELOAD", preloadValue()},
                                         {"AGES_FAULT_AT", std::to_string(at)},
                                         {"AGES_FAULT_KIND", kind},
                                         {"AGES_FAULT_LOG", logPath},
                                         {"AGES_FAULT_STDIO", "1"}});
    RunOptions options;
    options.timeoutSeconds = 30;
    return runAges(board.dir.path(), options);
  };
  const RunResult clean = run(0, "eio");
  const std::string cleanChart = contentsOrAbsent(board.chartPath());
  struct Write {
    long index;
    std::size_t at;
    std::size_t size;
  };
  std::vector<Write> writes;
  std::size_t position = 0;
  for (const CallRecord& call : countedCalls(readCallLog(logPath))) {
    if (call.path != "<stdout>" || call.result < 0) continue;
    writes.push_back({call.index, position, static_cast<std::size_t>(call.result)});
    position += static_cast<std::size_t>(call.result);
  }
  summary.writes = static_cast<int>(writes.size());
  if (position != clean.output.size() || clean.signal != 0 || clean.timedOut) {
    summary.failures.push_back("the fault-free run: " + describeRun(clean));
    return summary;
  }
  for (const Write& write : writes) {
    for (const char* kind : {"eio", "enospc", "eacces", "epipe", "eintr", "short"}) {
      const RunResult faulty = run(write.index, kind);
      ++summary.runs;
      const bool lost = std::string_view(kind) != "eintr" && std::string_view(kind) != "short";
      const std::string expected =
          lost ? clean.output.substr(0, write.at) + clean.output.substr(write.at + write.size)
               : clean.output;
      std::string wrong;
      if (faulty.timedOut || faulty.signal != 0) {
        wrong = "did not exit";
      } else if (faulty.exitStatus != clean.exitStatus) {
        wrong = "exit status " + std::to_string(faulty.exitStatus);
      } else if (!faulty.errors.empty()) {
        wrong = "standard error written";
      } else if (contentsOrAbsent(board.chartPath()) != cleanChart) {
        wrong = "chart differs";
      } else if (contentsOrAbsent(board.userBasePath()) != board.users) {
        wrong = "user base changed";
      } else if (faulty.output != expected) {
        wrong = "output differs";
      }
      if (wrong.empty()) {
        ++(lost ? summary.lessTheWrite : summary.identical);
      } else {
        summary.failures.push_back("standard output write " + std::to_string(write.index) + ", " +
                                   kind + ": " + wrong + "; got " + describeRun(faulty));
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
  for (const std::string& failure : summary.failures) out << "  " << failure << "\n";
}

// ---- Break signals ----

const char* signalOutcomeName(SignalOutcome outcome) {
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
  RunningAges child;
  {
    const ScopedEnvironment environment(
        injectionSettings(Injection{0, FaultKind::Eio, logPath}, true));
    child = startAges(directory);
  }
  const auto start = std::chrono::steady_clock::now();
  const auto when = start + delay;
  std::string output;
  char buffer[65536];
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        when - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{child.outputFd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
    const ssize_t got = ::read(child.outputFd, buffer, sizeof buffer);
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
  {
    // A sparse user base: every record reads as zero bytes, so every user is
    // counted at the age of today's two-digit year.
    const int fd = ::open(usersPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>((records + 1) * 1567)) != 0) {
      summary.failures.push_back("cannot make the sparse user base");
      return summary;
    }
    ::close(fd);
  }
  struct stat before {};
  ::stat(usersPath.c_str(), &before);
  const std::string chartPath = dir / "AGES.ANS";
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
          injectionSettings(Injection{0, FaultKind::Eio, logPath}, true));
      clean = runAges(dir.path());
    }
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    newChart = readFile(chartPath);
    if (clean.exitStatus != 0 || clean.signal != 0 || !endsWith(newChart, kFinalCursor)) {
      summary.failures.push_back("the signal-free run did not complete: " + describeRun(clean));
      return summary;
    }
  }
  summary.fullRunSeconds = *std::min_element(seconds.begin(), seconds.end());

  std::mt19937 random(seed);
  const auto longest =
      std::chrono::microseconds(static_cast<long long>(summary.fullRunSeconds * 1.05 * 1e6));
  // Half the delays spread over the whole run, half over its last fifth,
  // where the chart is formed and written (a few percent of the run).
  std::uniform_int_distribution<long long> delays(0, longest.count());
  std::uniform_int_distribution<long long> lateDelays(longest.count() * 4 / 5, longest.count());
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int trial = 0; trial < trials; ++trial) {
    const int signal = signals[trial % 3];
    const std::chrono::microseconds delay(trial % 2 == 0 ? delays(random) : lateDelays(random));
    writeFile(chartPath, oldChart);
    ::unlink(logPath.c_str());
    const RunResult run = signalledRun(dir.path(), logPath, signal, delay);
    const std::vector<CallRecord> log = readCallLog(logPath);
    const std::string chart = readFile(chartPath);
    struct stat after {};
    ::stat(usersPath.c_str(), &after);

    const bool died = run.signal == signal;
    const bool broke = endsWith(run.output, "*Break*") && occurrences(run.output, "*Break*") == 1 &&
                       run.output.find("module AGES") == std::string::npos;
    const bool prefix = chart.size() > kWriteOut && chart.size() < newChart.size() &&
                        newChart.compare(0, chart.size(), chart) == 0 &&
                        newChart[chart.size()] == '\x1b';
    const bool anyOpen = std::any_of(log.begin(), log.end(), [](const CallRecord& r) {
      return r.index > 0 && callKindOf(r.function) == CallKind::Open;
    });
    const bool usersSame = after.st_size == before.st_size &&
                           after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                           after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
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
  for (int o = 0; o <= static_cast<int>(SignalOutcome::Faulty); ++o) {
    const auto outcome = static_cast<SignalOutcome>(o);
    out << "  " << std::left << std::setw(58) << signalOutcomeName(outcome) << std::right;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      int count = 0;
      const auto bySignal = summary.bySignal.find(signal);
      if (bySignal != summary.bySignal.end()) {
        const auto found = bySignal->second.find(outcome);
        if (found != bySignal->second.end()) count = found->second;
      }
      out << std::setw(9) << count;
    }
    out << "\n";
  }
  for (const std::string& failure : summary.failures) out << "  " << failure << "\n";
}

}  // namespace ages::test::faults
