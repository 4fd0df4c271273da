/*
 * Checks a run of the program against every file fault the matrix can inject, one fault per run. A
 * FaultBoard holds the input files and puts them back before each run; runFaultMatrix first makes
 * a fault-free run, whose log of file calls becomes the plan. For each call and fault kind in that
 * plan, expectedOutcome works out how the run must end, ruleAt turns the pair into a rule for the
 * faulty system, and classifyRun compares the files, the status and the report left behind with
 * the expectation. The results are counted in a MatrixSummary, which printMatrix writes as a
 * table. The fault-free run has to come first, because both the numbering of calls and the
 * reference chart are taken from it.
 */
#include "faults/FaultMatrix.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>

#include "harness/WorkingFolder.h"
#include "platform/HostSystem.h"
#include "support/RunError.h"

namespace ages::test::faults {

namespace {

// The host's real system, which every run of the matrix stands in front of.
platform::HostSystem& hostSystem() {
  // Built on the first call and then shared, so file name conventions and all runs come from the
  // same object.
  static platform::HostSystem host;
  return host;
}

}  // namespace

platform::FileNameConventions hostFileNameConventions() {
  return hostSystem().fileNameConventions();
}

bool endsWith(const std::string& text, std::string_view tail) {
  // The size test comes first: without it the unsigned subtraction would wrap for a text shorter
  // than the tail.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string baseName(const std::string& path) {
  // A host that separates its folders otherwise may still be given a '/'.
  const auto slash = path.find_last_of(std::string{'/', hostFileNameConventions().separator});
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Decides by the last part of the path alone, so a relative and a full path to the same file get
// the same role. The null device is the exception: it is compared as a whole path, and it counts
// as the chart because it is only met where the chart path leads to it.
Role roleOf(const std::string& path) {
  const std::string name = baseName(path);
  if (name == "ages.cfg") {
    return Role::Config;
  }
  if (name == "users.dat") {
    return Role::UserBase;
  }
  if (name == "AGES.ANS" || path == hostFileNameConventions().nullDevicePath) {
    return Role::Chart;
  }
  return Role::Other;
}

bool isRead(CallKind kind) {
  return kind == CallKind::ReadAt || kind == CallKind::ReadNext;
}

// The kinds that can be cut short. expectedOutcome uses this to drop Short on other calls, and
// ruleAt to choose between shortening a call and merely stalling it, so the two must agree.
bool movesBytes(CallKind kind) {
  return isRead(kind) || kind == CallKind::Write;
}

// The names serve both as column headings and as the keys of byKind in the summary, so two kinds
// must not share one.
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

std::string spreadUserBase(int users) {
  const int year = currentTwoDigitYear();
  std::vector<std::string> years;
  for (int i = 0; i < users; ++i) {
    // Ages run from 10 to 73 in steps of 7 and repeat after ten users: user 0 is 10, user 1 is 17,
    // user 9 is 73 and user 10 is 10 again.
    const int age = 10 + (i * 7) % 70;
    // The remainder of a negative number is negative in C++, hence the added 100. With year 5 and
    // age 17, -12 % 100 stays -12, and adding 100 gives 88.
    const int birth = ((year - age) % 100 + 100) % 100;
    // Two digits and the terminating zero; birth is within 0 to 99, so the text fits exactly.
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
  // The device is tested before chartExists, as the constructor also ignores an old chart in that
  // case. printMatrix searches this text for "NUL" to recognise a device board, so the word has to
  // stay.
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
  std::error_code error;
  // The status is taken of the link itself, so a dangling link counts as present. The error_code
  // form keeps a missing file from throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error)) ? readFile(path)
                                                                               : Absent;
}

// The config and user base are built from the parameter, not from the member shape, so they do not
// depend on the order in which the members are declared. Both texts are fixed here once, and reset
// writes the same bytes for each run.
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
    // Seeding with the size makes the old chart the same for each board of that size, so a failing
    // run can be repeated.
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

// Restores all three files to their starting state, since a run may have created, cut or rewritten
// them. It changes only the disk, not the board, and can therefore be called on a const board.
void FaultBoard::reset() const {
  writeFile(dir / "ages.cfg", config);
  if (users == Absent) {
    // The file is often missing already, which is the wanted state, so the result of the removal
    // is dropped.
    std::error_code ignored;
    std::filesystem::remove(userBasePath(), ignored);
  } else {
    writeFile(userBasePath(), users);
  }
  if (oldChart == Absent) {
    std::error_code ignored;
    std::filesystem::remove(chartPath(), ignored);
  } else {
    writeFile(chartPath(), oldChart);
  }
}

namespace {

// The calls on a file that the matrix faults: the opens, the identity of
// an opened file, reads, writes, cuts and closes.
bool isFileCall(CallKind kind) {
  // A kind not listed here is left out of the plan by fileCalls, and expectedOutcome calls it not
  // applicable.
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
// Looked up by file and call, with at most one row for each pair. A pair without a row, such as
// the close of ages.cfg, means the failure goes unreported and the run is expected to complete.
// The transfer kinds never get this far, nor do writes and closes of a chart on the null device.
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

// Works out the end of a run from the fault-free log alone, where call is an index into calls. The
// cases are taken from special to general: pairs that make no sense, short transfers that are
// continued, the null device, a disk that fills up, and last the errno table. Each early case
// returns, so the later ones may rely on it being ruled out.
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
  // A pair refused here is not run at all; runFaultMatrix only counts it.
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
  // Counted from 1, and left at 0 when the faulted call is not a write of the chart.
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
    // The earlier write-outs are whole and half of this one is stored. If the third write-out has
    // 100 bytes, the chart is 2 * WriteOut + 50 bytes long. A last write-out of a single byte
    // stores 1 / 2 = 0 bytes, which leaves only whole write-outs; that is why the state is taken
    // from the remainder.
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
  // The faulted call itself does not count as opened before: when the open of a missing user base
  // fails, no file is expected.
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
    // The error number doubles as the exit status, and the message is looked up by it.
    expected.status = static_cast<int>(number);
    expected.message = std::string(RunError::messageText(expected.status));
    // Holds for any fault before the chart is written; the write and close cases below replace it.
    // A newly created, empty chart counts as zero whole write-outs.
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
          // Nothing of the failing write-out is stored, unlike with a full disk. A fault in the
          // first one gives size 0: the chart has been cut by then but not written.
          expected.chartSize = WriteOut * (writeOutNumber - 1);
        } else {
          expected.lines = {400};
          // All bytes were written before the close, so the chart is whole although the run fails.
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

// Outcomes not named here count as not allowed, so a newly added one makes runs fail until it is
// listed. The "NOT ALLOWED" texts of outcomeName must follow the same split.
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

// The first check that fails names the outcome, so the order sets which of several differences is
// reported. A crash comes first, then the user base, open files, the form of the chart, the status
// and the report, and only then whether the chart is the exact one expected. The reason in why is
// filled in for a file left open and for an unexpected chart.
Outcome classifyRun(const InProcessRun& run, const FaultBoard& board, const std::string& newChart,
                    const Expected& expected, std::string& why) {
  if (run.end.signal != 0) {
    return Outcome::Crashed;
  }
  const std::string users = contentsOrAbsent(board.userBasePath());
  // A user base created by the run must be empty. Otherwise the file must equal board.users, which
  // is Absent for a missing one, so a file created too early is caught as well.
  if (users != (expected.userBaseCreated ? std::string() : board.users)) {
    return Outcome::UserBaseChanged;
  }
  if (!run.leftOpen.empty()) {
    why = "still open: " + run.leftOpen.front();
    return Outcome::FileLeftOpen;
  }
  const std::string chart = contentsOrAbsent(board.chartPath());
  // With the null device as chart path, no file may appear where the chart would otherwise be.
  if (board.shape.chartIsDevice && chart != Absent) {
    return Outcome::ChartWrong;
  }
  // Nothing can be read back from the device, so the expected state is taken over and the
  // comparison further down holds by itself.
  const ChartState state =
      board.shape.chartIsDevice ? expected.chart : classifyChart(chart, board.oldChart, newChart);
  if (state == ChartState::Other) {
    return Outcome::ChartWrong;
  }
  if (run.end.status != expected.status) {
    return Outcome::WrongStatus;
  }
  // A completed run must show no report at all. A failed one must end with the expected message in
  // one of the expected lines; an empty list of lines would therefore never match.
  if (expected.status == 0) {
    if (!hasNoReport(run.output)) {
      return Outcome::WrongReport;
    }
  } else if (std::none_of(expected.lines.begin(), expected.lines.end(), [&](int line) {
               return endsWithReport(run.output, expected.message, line);
             })) {
    return Outcome::WrongReport;
  }
  // Only in these two states does the length vary with the write-out that failed, so only then is
  // it compared.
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
  // A device run that failed before anything was sent has the state Old and is counted as an
  // untouched chart instead.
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
    // Only Complete is left here, as Other has already been returned as ChartWrong.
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

// Keeps the last 90 bytes and makes line ends visible, so that a failure stays on one line: "Disk
// full" followed by CR and LF is shown as "Disk full~|".
std::string outputTail(const std::string& output) {
  std::string tail = output.substr(output.size() > 90 ? output.size() - 90 : 0);
  for (char& c : tail) {
    if (c == '\r') {
      c = '~';
    }
    if (c == '\n') {
      c = '|';
    }
  }
  return tail;
}

std::string describeInProcess(const InProcessRun& run) {
  std::ostringstream text;
  if (run.end.signal != 0) {
    text << "break by signal " << run.end.signal;
  } else {
    text << "status " << run.end.status;
  }
  text << ", output ends \"" << outputTail(run.output) << "\"";
  return text.str();
}

// Names a call by its kind, its path and its count among such calls, since the faulty system meets
// calls one at a time and knows no index. The list given here may be the filtered one: fileCalls
// selects by kind and path only, so it keeps all calls of a kind on a path or none, and the count
// is the same as in the full log.
FaultRule ruleAt(const std::vector<LoggedCall>& log, std::size_t call, FaultKind kind) {
  const LoggedCall& target = log[call];
  FaultRule rule;
  rule.kind = target.kind;
  rule.path = target.path;
  // The range includes the target, so counting starts at 1. For open A, read A, read B, read A,
  // the last call is number 2 of the reads of A.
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

// Resets the board first, so no run sees the files of the one before. The files are left as the
// run made them, and the caller must examine them before the next call. Output, log and open files
// are copied from the system after the run, as it is destroyed on return.
InProcessRun runInProcess(const FaultBoard& board, std::vector<FaultRule> rules) {
  board.reset();
  const WorkingFolder inBoard(board.dir.path());
  FaultySystem system(hostSystem(), std::move(rules));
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
  // Must be read before the loop below, whose first run resets the board and overwrites this
  // chart.
  const std::string newChart = contentsOrAbsent(board.chartPath());
  summary.newChartSize = newChart.size();
  // Without a good reference no expectation can be worked out, so the matrix stops with one
  // failure and no injected runs. The check for FinalCursor also guards the subtraction in
  // expectedOutcome.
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
      // Each pair is judged against the fault-free log, not the log of its own run, whose calls
      // may differ after the fault.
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
        // The first number is the place in the filtered list of file calls, counted from 1; the
        // second is the count among calls of the same kind and path.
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
  // The summary does not carry the board's shape, so a device board is recognised by its text
  // together with the size of Absent; there is no chart size to print for it.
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
  // Walks the enum by number, which needs Outcome to be without gaps and NotAsExpected to stay its
  // last value; an outcome added after it would not be shown.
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
      // The maps hold only what occurred, so a missing entry is printed as 0; find is used because
      // the summary is const.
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
  // Counts injected runs only. When the fault-free run itself fails this stays 0 while the list
  // below still has an entry, so failures is what tells whether the matrix passed.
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

}  // namespace ages::test::faults
