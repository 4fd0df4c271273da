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

// The last write of every chart: the final cursor position and a line end.
constexpr std::string_view FinalCursor = "\x1b[23;1H\r\n";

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

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Role { Config, UserBase, Chart, Other };
Role roleOf(const std::string& path) {
  const std::string name = baseName(path);
  if (name == "ages.cfg") {
    return Role::Config;
  }
  if (name == "users.dat") {
    return Role::UserBase;
  }
  if (name == "AGES.ANS" || path == "/dev/null") {
    return Role::Chart;
  }
  return Role::Other;
}

// The system interface's call that a function the injector logged in the
// real binary makes: the opens, the status call that reads an opened file's
// identity, a read at the current position or at an offset, a write, a cut,
// a close; nothing for any other function.
std::optional<CallKind> callKindOfFunction(const std::string& function) {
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

// A read, at the current position or at an offset.
bool isRead(CallKind kind) {
  return kind == CallKind::ReadAt || kind == CallKind::ReadNext;
}

// A call that moves bytes, which a fault can leave part-done.
bool movesBytes(CallKind kind) {
  return isRead(kind) || kind == CallKind::Write;
}

std::vector<CallRecord> countedCalls(const std::vector<CallRecord>& log) {
  std::vector<CallRecord> calls;
  for (const CallRecord& record : log) {
    if (record.index > 0) {
      calls.push_back(record);
    }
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
    if (c == '\r') {
      c = '~';
    }
    if (c == '\n') {
      c = '|';
    }
  }
  text << ", output ends \"" << tail << "\"";
  if (!run.errors.empty()) {
    text << ", stderr \"" << run.errors.substr(0, 300) << "\"";
  }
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
    case FaultKind::Eagain:
      return "eagain";
    case FaultKind::FirstByte:
      return "1-byte";
    case FaultKind::Short:
      return "short";
    case FaultKind::Full:
      return "full";
  }
  return "?";
}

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
      if (tab == std::string::npos) {
        break;
      }
      start = tab + 1;
    }
    if (fields.size() != 5) {
      continue;
    }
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
  return runAgesBinary(directory, options);
}

std::string spreadUserBase(int users) {
  const int year = currentTwoDigitYear();
  std::vector<std::string> years;
  for (int i = 0; i < users; ++i) {
    const int age = 10 + (i * 7) % 70;
    const int birth = ((year - age) % 100 + 100) % 100;
    char text[3];
    (void)std::snprintf(text, sizeof text, "%02d", birth);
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
  return fileExists(path) ? readFile(path) : Absent;
}

FaultBoard::FaultBoard(const BoardShape& boardShape)
    : shape(boardShape),
      config([&] {
        ConfigLines lines;
        if (boardShape.chartIsDevice) {
          lines.chartPath = "NUL";
        }
        return lines.text();
      }()),
      users(boardShape.userBaseExists ? spreadUserBase(boardShape.users) : Absent) {
  if (shape.chartExists && !shape.chartIsDevice) {
    std::mt19937 random(static_cast<unsigned>(shape.oldChartSize));
    oldChart.resize(shape.oldChartSize);
    for (char& c : oldChart) {
      c = static_cast<char>('A' + random() % 26);
    }
  } else {
    oldChart = Absent;
  }
  reset();
}

void FaultBoard::reset() const {
  writeFile(dir / "ages.cfg", config);
  if (users == Absent) {
    ::unlink(userBasePath().c_str());
  } else {
    writeFile(userBasePath(), users);
  }
  if (oldChart == Absent) {
    ::unlink(chartPath().c_str());
  } else {
    writeFile(chartPath(), oldChart);
  }
}

bool hasSanitizerReport(const std::string& errors) {
  // The program itself writes one line to standard error, after a failure.
  const bool ownLine = errors.starts_with("ages: ") && errors.find('\n') == errors.size() - 1;
  return !errors.empty() && !ownLine;
}

namespace {

// The calls on a file that the matrix faults: the opens, the identity of
// an opened file, reads, writes, cuts and closes.
bool isFileCall(CallKind kind) {
  switch (kind) {
    case CallKind::Open:
    case CallKind::OpenedIdentity:
    case CallKind::ReadAt:
    case CallKind::ReadNext:
    case CallKind::Write:
    case CallKind::Cut:
    case CallKind::Lock:
    case CallKind::Close:
      return true;
    default:
      return false;
  }
}

// The error numbers a failing call of a file ends the run with, one per
// errno kind, for the step the call belongs to.
struct FileErrorRow {
  Role file;
  CallKind call;
  ErrorNumber onDeviceFailure;  // eio
  ErrorNumber onNoSpace;        // enospc
  ErrorNumber onRefused;        // eacces
  ErrorNumber onInUse;          // eagain
};
constexpr ErrorNumber Io = ErrorNumber::DeviceIoError;
constexpr ErrorNumber Access = ErrorNumber::PathFileAccessError;
// A file in use is "Permission denied" at every step.
constexpr ErrorNumber InUse = ErrorNumber::PermissionDenied;
constexpr FileErrorRow FileErrors[] = {
    {Role::Config, CallKind::Open, Io, ErrorNumber::FileNotFound, Access, InUse},
    {Role::Config, CallKind::OpenedIdentity, Io, ErrorNumber::FileNotFound, Access, InUse},
    // A read refused for a reason not told apart is "Path/File access
    // error" (the file is open by then), not the opening's "File not found".
    {Role::Config, CallKind::ReadNext, Io, Access, Access, InUse},
    {Role::UserBase, CallKind::Open, Io, ErrorNumber::TooManyFiles, Access, InUse},
    {Role::UserBase, CallKind::OpenedIdentity, Io, ErrorNumber::TooManyFiles, Access, InUse},
    {Role::UserBase, CallKind::ReadAt, Io, Access, Access, InUse},
    {Role::Chart, CallKind::Open, Io, ErrorNumber::TooManyFiles, Access, InUse},
    {Role::Chart, CallKind::OpenedIdentity, Io, ErrorNumber::TooManyFiles, Access, InUse},
    // The lock is part of the opening; no lock answers that the disk is full
    // (enospc does not apply to it).
    {Role::Chart, CallKind::Lock, Io, ErrorNumber::UnprintableError, Access, InUse},
    {Role::Chart, CallKind::Cut, Io, ErrorNumber::DiskFull, Access, InUse},
    {Role::Chart, CallKind::Write, Io, ErrorNumber::DiskFull, Access, InUse},
    {Role::Chart, CallKind::Close, Io, ErrorNumber::DiskFull, Access, InUse},
    // The closes of ages.cfg and the user base lose nothing: not reported.
};

}  // namespace

Expected expectedOutcome(const std::vector<LoggedCall>& calls, std::size_t call, FaultKind kind,
                         const FaultBoard& board, std::size_t newChartSize) {
  const LoggedCall& record = calls[call];
  const Role role = roleOf(record.path);
  const CallKind what = record.kind;
  auto isOf = [&](std::size_t i, Role file, CallKind callKind) {
    return roleOf(calls[i].path) == file && calls[i].kind == callKind;
  };
  Expected expected;
  const bool transfers = movesBytes(what);
  if ((kind == FaultKind::Short && !transfers) ||
      (kind == FaultKind::Full && what != CallKind::Write) ||
      (kind == FaultKind::FirstByte && what == CallKind::OpenedIdentity) ||
      (kind == FaultKind::Enospc && what == CallKind::Lock) || role == Role::Other ||
      !isFileCall(what)) {
    expected.applicable = false;
    return expected;
  }
  // A short transfer is continued: the run completes.
  if (kind == FaultKind::FirstByte || kind == FaultKind::Short) {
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
    if (isOf(i, Role::Chart, CallKind::Write)) {
      writeOutSizes.push_back(calls[i].count);
      if (i == call) {
        writeOutNumber = writeOutSizes.size();
      }
    }
  }
  auto lineOfWriteOut = [&](std::size_t k) {
    if (k >= writeOutSizes.size()) {
      return 400;
    }
    return WriteOut * k >= newChartSize - FinalCursor.size() ? 400 : 220;
  };

  // A device receives each write as it is formed, and any failed write to
  // it is "Device I/O error": in line 200 for the clear-screen write, 400 for
  // the final cursor write and the close, 220 for the others.
  if (role == Role::Chart && board.shape.chartIsDevice &&
      (what == CallKind::Write || what == CallKind::Close)) {
    const std::size_t total = writeOutSizes.size();
    expected.userBaseCreated = !board.shape.userBaseExists;
    expected.status = 57;
    expected.message = "Device I/O error";
    expected.lines = {what == CallKind::Close   ? 400
                      : writeOutNumber == 1     ? 200
                      : writeOutNumber == total ? 400
                                                : 220};
    return expected;
  }

  if (kind == FaultKind::Full) {
    expected.userBaseCreated = !board.shape.userBaseExists;
    expected.status = 61;
    expected.message = "Disk full";
    expected.lines = {lineOfWriteOut(writeOutNumber)};
    expected.chartSize = WriteOut * (writeOutNumber - 1) + record.count / 2;
    expected.chart =
        expected.chartSize % WriteOut == 0 ? ChartState::WholeWriteOuts : ChartState::ShortWriteOut;
    return expected;
  }

  // A missing file that an earlier call created exists, empty, afterwards.
  auto openedBefore = [&](Role which) {
    for (std::size_t i = 0; i < call; ++i) {
      if (isOf(i, which, CallKind::Open) && calls[i].fault == platform::IoFault::None) {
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

  const FileErrorRow* row = nullptr;
  for (const FileErrorRow& candidate : FileErrors) {
    if (candidate.file == role && candidate.call == what) {
      row = &candidate;
    }
  }
  if (row != nullptr) {
    const ErrorNumber number = kind == FaultKind::Eio      ? row->onDeviceFailure
                               : kind == FaultKind::Enospc ? row->onNoSpace
                               : kind == FaultKind::Eagain ? row->onInUse
                                                           : row->onRefused;
    expected.status = static_cast<int>(number);
    expected.message = std::string(RunError::messageText(expected.status));
    expected.chart = unwritten;
    switch (role) {
      case Role::Config: {
        bool firstRead = true;
        for (std::size_t i = 0; i < call; ++i) {
          if (roleOf(calls[i].path) == Role::Config && isRead(calls[i].kind)) {
            firstRead = false;
          }
        }
        expected.lines = isRead(what) && !firstRead ? std::vector<int>{0, 10} : std::vector<int>{0};
        break;
      }
      case Role::UserBase:
        expected.lines = {isRead(what) ? 50 : 10};
        break;
      case Role::Chart:
        if (what == CallKind::Open || what == CallKind::OpenedIdentity || what == CallKind::Lock) {
          expected.lines = {10};
        } else if (what == CallKind::Cut) {
          expected.lines = {lineOfWriteOut(1)};
        } else if (what == CallKind::Write) {
          expected.lines = {lineOfWriteOut(writeOutNumber)};
          expected.chart = ChartState::WholeWriteOuts;
          expected.chartSize = WriteOut * (writeOutNumber - 1);
        } else {
          expected.lines = {400};
          expected.chart = ChartState::Complete;
        }
        break;
      case Role::Other:
        break;
    }
  }
  // A run that completes has created a missing user base.
  if (expected.status == 0) {
    expected.userBaseCreated = !board.shape.userBaseExists;
  }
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
      return "NOT ALLOWED: allowed form, not the one its file error gives";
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

Outcome classifyRun(const InProcessRun& run, const FaultBoard& board, const std::string& newChart,
                    const Expected& expected, std::string& why) {
  if (run.end.signal != 0) {
    return Outcome::Crashed;
  }
  const std::string users = contentsOrAbsent(board.userBasePath());
  if (users != (expected.userBaseCreated ? std::string() : board.users)) {
    return Outcome::UserBaseChanged;
  }
  if (!run.leftOpen.empty()) {
    why = "still open: " + run.leftOpen.front();
    return Outcome::FileLeftOpen;
  }
  const std::string chart = contentsOrAbsent(board.chartPath());
  if (board.shape.chartIsDevice && chart != Absent) {
    return Outcome::ChartWrong;
  }
  const ChartState state =
      board.shape.chartIsDevice ? expected.chart : classifyChart(chart, board.oldChart, newChart);
  if (state == ChartState::Other) {
    return Outcome::ChartWrong;
  }
  if (run.end.status != expected.status) {
    return Outcome::WrongStatus;
  }
  if (expected.status == 0) {
    if (!hasNoReport(run.output)) {
      return Outcome::WrongReport;
    }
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
  if (expected.status == 0) {
    return Outcome::CompleteRun;
  }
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
    for (int line : expected.lines) {
      text << ' ' << (line == 0 ? std::string("none") : std::to_string(line));
    }
  }
  text << ", chart " << chartStateName(expected.chart);
  return text.str();
}

std::string describeInProcess(const InProcessRun& run) {
  std::ostringstream text;
  if (run.end.signal != 0) {
    text << "break by signal " << run.end.signal;
  } else {
    text << "status " << run.end.status;
  }
  std::string tail = run.output.substr(run.output.size() > 90 ? run.output.size() - 90 : 0);
  for (char& c : tail) {
    if (c == '\r') {
      c = '~';
    }
    if (c == '\n') {
      c = '|';
    }
  }
  text << ", output ends \"" << tail << "\"";
  return text.str();
}

// The calls the matrix faults: the file calls on the run's three files.
std::vector<LoggedCall> fileCalls(const std::vector<LoggedCall>& log) {
  std::vector<LoggedCall> calls;
  for (const LoggedCall& call : log) {
    if (isFileCall(call.kind) && roleOf(call.path) != Role::Other) {
      calls.push_back(call);
    }
  }
  return calls;
}

}  // namespace

FaultRule ruleAt(const std::vector<LoggedCall>& log, std::size_t call, FaultKind kind) {
  const LoggedCall& target = log[call];
  FaultRule rule;
  rule.kind = target.kind;
  rule.path = target.path;
  rule.at = static_cast<long>(std::count_if(
      log.begin(), log.begin() + static_cast<long>(call) + 1,
      [&](const LoggedCall& c) { return c.kind == target.kind && c.path == target.path; }));
  switch (kind) {
    case FaultKind::Eio:
      rule.fault = platform::IoFault::DeviceFailure;
      break;
    case FaultKind::Enospc:
      rule.fault = platform::IoFault::NoSpace;
      break;
    case FaultKind::Eacces:
      rule.fault = platform::IoFault::Refused;
      break;
    case FaultKind::Eagain:
      rule.fault = platform::IoFault::Conflict;
      break;
    case FaultKind::FirstByte:
      // Only the first byte moves and the caller goes on; a call that moves
      // no bytes is simply made.
      rule.action = movesBytes(target.kind) ? FaultAction::Shorten : FaultAction::Stall;
      rule.shortenTo = 1;
      break;
    case FaultKind::Short:
      rule.action = FaultAction::Shorten;
      break;
    case FaultKind::Full:
      rule.action = FaultAction::FillUp;
      break;
  }
  return rule;
}

InProcessRun runInProcess(const FaultBoard& board, std::vector<FaultRule> rules) {
  board.reset();
  const WorkingFolder inBoard(board.dir.path());
  static platform::PosixSystem host;
  FaultySystem system(host, std::move(rules));
  InProcessRun run;
  run.end = ages::runAges(system);
  run.output = system.standardOutput();
  run.log = system.log();
  run.leftOpen = system.openFiles();
  return run;
}

MatrixSummary runFaultMatrix(const BoardShape& shape) {
  MatrixSummary summary;
  const FaultBoard board(shape);
  summary.boardText = describeShape(shape);

  const InProcessRun clean = runInProcess(board, {});
  const std::string newChart = contentsOrAbsent(board.chartPath());
  summary.newChartSize = newChart.size();
  if (clean.end.status != 0 || clean.end.signal != 0 || !hasNoReport(clean.output) ||
      (!shape.chartIsDevice && !endsWith(newChart, FinalCursor))) {
    summary.failures.push_back("the fault-free run did not complete: " + describeInProcess(clean));
    return summary;
  }
  const std::vector<LoggedCall> calls = fileCalls(clean.log);
  summary.countedCalls = calls.size();
  for (const LoggedCall& call : calls) {
    ++summary.callsByFunction[callKindName(call.kind)];
  }

  for (std::size_t i = 0; i < calls.size(); ++i) {
    for (const FaultKind kind : AllKinds) {
      const Expected expected = expectedOutcome(calls, i, kind, board, newChart.size());
      if (!expected.applicable) {
        ++summary.notApplicable;
        continue;
      }
      const FaultRule rule = ruleAt(calls, i, kind);
      const InProcessRun run = runInProcess(board, {rule});
      std::string why;
      Outcome outcome = classifyRun(run, board, newChart, expected, why);
      // The rule must have met its call: a run whose calls went otherwise
      // checks nothing.
      if (isAllowed(outcome) && !run.log.empty() &&
          std::none_of(run.log.begin(), run.log.end(),
                       [](const LoggedCall& call) { return call.faulted; })) {
        outcome = Outcome::NotAsExpected;
        why = "the fault never met its call";
      }
      ++summary.runs;
      ++summary.byOutcome[outcome];
      ++summary.byKind[kindName(kind)][outcome];
      if (!isAllowed(outcome)) {
        std::ostringstream line;
        line << "call " << i + 1 << " (" << callKindName(rule.kind) << " " << rule.at << " of "
             << baseName(rule.path) << "), " << kindName(kind) << ": " << outcomeName(outcome)
             << (why.empty() ? "" : " (" + why + ")") << "; expected " << describeExpected(expected)
             << "; got " << describeInProcess(run);
        summary.failures.push_back(line.str());
      }
    }
  }
  return summary;
}

void printMatrix(const MatrixSummary& summary, std::ostream& out) {
  out << "Fault matrix\n";
  out << "  board: " << summary.boardText << "\n";
  if (summary.newChartSize != Absent.size() || summary.boardText.find("NUL") == std::string::npos) {
    out << "  new chart: " << summary.newChartSize << " bytes\n";
  }
  out << "  counted calls of the fault-free run: " << summary.countedCalls << " (";
  bool first = true;
  for (const auto& [function, count] : summary.callsByFunction) {
    out << (first ? "" : ", ") << function << " " << count;
    first = false;
  }
  out << ")\n";
  out << "  errno kinds: eio enospc eacces eagain; transfer kinds: 1-byte (the first byte, then "
         "the "
         "rest; other calls made as they are), short (half), full (half, then ENOSPC)\n";
  out << "  injected runs: " << summary.runs << " (" << summary.notApplicable
      << " call/kind pairs not applicable: short/full on non-transfers, 1-byte on an opened file's "
         "identity, ENOSPC on a lock)\n\n";

  std::vector<Outcome> shown;
  for (int o = 0; o <= static_cast<int>(Outcome::NotAsExpected); ++o) {
    shown.push_back(static_cast<Outcome>(o));
  }
  out << "  " << std::left << std::setw(56) << "outcome class" << std::right;
  for (const FaultKind kind : AllKinds) {
    out << std::setw(7) << kindName(kind);
  }
  out << std::setw(7) << "all"
      << "\n";
  for (const Outcome outcome : shown) {
    out << "  " << std::left << std::setw(56) << outcomeName(outcome) << std::right;
    for (const FaultKind kind : AllKinds) {
      const auto byKind = summary.byKind.find(kindName(kind));
      int count = 0;
      if (byKind != summary.byKind.end()) {
        const auto found = byKind->second.find(outcome);
        if (found != byKind->second.end()) {
          count = found->second;
        }
      }
      out << std::setw(7) << count;
    }
    const auto total = summary.byOutcome.find(outcome);
    out << std::setw(7) << (total == summary.byOutcome.end() ? 0 : total->second) << "\n";
  }
  int outside = 0;
  for (const auto& [outcome, count] : summary.byOutcome) {
    if (!isAllowed(outcome)) {
      outside += count;
    }
  }
  out << "\n  runs outside the allowed classes: " << outside << "\n";
  for (const std::string& failure : summary.failures) {
    out << "  " << failure << "\n";
  }
}

// ---- Interrupted and short system calls of the real binary ----

RetrySummary runRetryMatrix(const BoardShape& shape) {
  RetrySummary summary;
  const FaultBoard board(shape);
  summary.boardText = describeShape(shape);
  const std::string logPath = board.dir / "calls.log";
  const RunResult clean = runInjected(board.dir.path(), Injection{0, InjectedFault::Eio, logPath});
  const std::string newChart = contentsOrAbsent(board.chartPath());
  if (clean.exitStatus != 0 || clean.signal != 0 || !hasNoReport(clean.output)) {
    summary.failures.push_back("the fault-free run did not complete: " + describeRun(clean));
    return summary;
  }
  const std::vector<CallRecord> calls = countedCalls(readCallLog(logPath));
  summary.countedCalls = calls.size();
  const std::string usersAfter = board.users == Absent ? std::string() : board.users;
  for (const CallRecord& call : calls) {
    const std::optional<CallKind> what = callKindOfFunction(call.function);
    for (const InjectedFault fault : {InjectedFault::Eintr, InjectedFault::Short}) {
      const bool applies = fault == InjectedFault::Eintr ? what != CallKind::OpenedIdentity
                                                         : what.has_value() && movesBytes(*what);
      if (!applies) {
        continue;
      }
      board.reset();
      ::unlink(logPath.c_str());
      RunOptions options;
      options.timeoutSeconds = 30;
      const RunResult run =
          runInjected(board.dir.path(), Injection{call.index, fault, logPath}, options);
      const std::vector<CallRecord> log = readCallLog(logPath);
      ++summary.runs;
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
    board.users += userRecord("%1");
    board.reset();
  }
  summary.boardText = describeShape(board.shape) +
                      (failing ? ", and a last record that ends the walk with Type mismatch" : "");
  const std::string logPath = board.dir / "calls.log";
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
      const bool lost = fault != InjectedFault::Eintr && fault != InjectedFault::Short;
      const std::string expected =
          lost ? clean.output.substr(0, write.at) + clean.output.substr(write.at + write.size)
               : clean.output;
      std::string wrong;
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
        injectionSettings(Injection{0, InjectedFault::Eio, logPath}, true));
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
    if (left.count() <= 0) {
      break;
    }
    pollfd wait{child.outputFd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) {
      continue;
    }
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
    const bool prefix = chart.size() > WriteOut && chart.size() < newChart.size() &&
                        newChart.compare(0, chart.size(), chart) == 0 &&
                        newChart[chart.size()] == '\x1b';
    const bool anyOpen = std::any_of(log.begin(), log.end(), [](const CallRecord& r) {
      return r.index > 0 && callKindOfFunction(r.function) == CallKind::Open;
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
    return std::any_of(clean.log.begin(), clean.log.begin() + static_cast<long>(call) + 1,
                       [&](const LoggedCall& logged) {
                         return logged.kind == CallKind::Open && baseName(logged.path) == name;
                       });
  };
  auto asLeft = [&](const std::string& contents, const std::string& before, std::size_t call,
                    const std::string& name) {
    if (before != Absent) {
      return contents == before;
    }
    return contents == std::string() || (!openedBy(call, name) && contents == Absent);
  };
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (std::size_t i = 0; i < clean.log.size(); ++i) {
    const int signal = signals[i % 3];
    FaultRule rule = ruleAt(clean.log, i, FaultKind::Eio);
    rule.action = FaultAction::Break;
    rule.breakSignal = signal;
    const InProcessRun run = runInProcess(board, {rule});
    const std::string chart = contentsOrAbsent(board.chartPath());
    const bool usersAsLeft =
        asLeft(contentsOrAbsent(board.userBasePath()), board.users, i, "users.dat");
    const bool untouched = asLeft(chart, board.oldChart, i, "AGES.ANS");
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
    ++summary.bySignal[signal][static_cast<int>(outcome)];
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
