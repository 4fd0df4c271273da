#pragma once

// The one way a run ends early. A failing step calls RunError::raise; the
// error travels (as a C++ exception) to the run's single catch in
// RunSequence, which places it in the run's current numbered line, writes
// the report and closes every open file. Nothing catches a RunError on the
// way, and nothing on the way changes the numbered line.
//
// Besides the report, a failure carries what it concerns (the file, folder
// or record, as the raising step found it) and the system's own reason,
// for the one line the run writes to standard error at its very end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "support/FailureSites.h"

namespace ages {

// Error numbers of the message table that this program raises.
enum class ErrorNumber : std::uint8_t {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  SubscriptOutOfRange = 9,
  DivisionByZero = 11,
  TypeMismatch = 13,
  OutOfStringSpace = 14,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadRecordNumber = 63,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
  UnprintableError = 255,
};

// The numbered lines that open the regions of a run. A failure belongs to
// the region the run was in when the failing step began.
enum class NumberedLine : std::uint16_t {
  None = 0,       // opening ages.cfg, reading and cutting its lines 1 to 3
  Setup = 10,     // the rest of the configuration up to today's year
  Walk = 50,      // the record walk
  Layout = 200,   // the layout, the clear-screen write, each row label's value
  Chart = 220,    // the chart writes up to the last block of column 80
  Closing = 400,  // the step between age columns, the final write, the end step
};

// What a failure concerns, in words a person reads: the file or folder by
// its full path, the record, the line of ages.cfg; and the system's own
// reason, such as "No such file or directory". Either may be empty.
struct FailureDetail {
  std::string concern;
  std::string reason;
};

// A path text or a birth date as it stands in a file, between double
// quotes.
[[nodiscard]] std::string quotedText(std::string_view text);

// "record N of PATH": a record of the user base, by its number and the
// user base's full path.
[[nodiscard]] std::string recordConcern(std::int32_t number, std::string_view userBasePath);

// The bytes of one report, held in place: forming and writing a report
// needs no memory beyond the error itself, so it works when memory has run
// out.
class ReportText {
 public:
  // Room for the longest report: both line ends, the longest message, the
  // location words and the address.
  static constexpr std::size_t Capacity = 128;

  std::string_view view() const noexcept { return {bytes_.data(), size_}; }
  void append(std::string_view text) noexcept;

 private:
  std::array<char, Capacity> bytes_{};
  std::size_t size_ = 0;
};

class RunError {
 public:
  // What is written when the run cannot start for want of memory: the
  // message between two line ends, with no location.
  static constexpr std::string_view StartUpOutOfMemory = "\r\nOut of memory\r\n";
  // Its line on standard error, written after it.
  static constexpr std::string_view StartUpOutOfMemoryLine = "ages: Out of memory\n";

  // Sets memory aside, at the start of a run, for the way out when memory
  // runs out later: an exhausted allocation then releases it before "Out of
  // memory" is raised, so the error, its report and the end step always
  // have room. False when even that memory cannot be had.
  static bool setAsideMemory() noexcept;

  // Ends the run with the given error, raised at the named site, whose
  // address the report carries; `detail` is what the failure concerns.
  // The numbered line is placed on the error where the run catches it.
  [[noreturn]] static void raise(ErrorNumber number, FailureSite site, FailureDetail detail = {});

  // Ends the run with a break asked for by the signal (no report, "*Break*"
  // instead).
  [[noreturn]] static void raiseBreak(int signal);

  // The message text of an error number; "Unprintable error" for a number
  // that has no message of its own.
  static std::string_view messageText(int number);

  // Places the failure in the region of the given numbered line: the line
  // the run was in when the failing step began.
  void placeInLine(NumberedLine line) noexcept { line_ = line; }

  // What the failure concerns; set where it is raised, or where the run
  // places it when the raising step could not tell.
  [[nodiscard]] const FailureDetail& detail() const noexcept { return detail_; }
  void describe(FailureDetail detail) noexcept { detail_ = std::move(detail); }

  int number() const noexcept { return number_; }
  NumberedLine line() const noexcept { return line_; }
  FailureAddress address() const noexcept { return address_; }
  bool isBreak() const noexcept { return breakSignal_ != 0; }
  // The signal that asked for the break (SIGINT, SIGTERM, SIGHUP), or 0.
  int breakSignal() const noexcept { return breakSignal_; }

  // The bytes the run writes to standard output for this error: the
  // one-line report framed by line ends, or "*Break*" alone for a break.
  ReportText report() const noexcept;
  std::string reportText() const { return std::string(report().view()); }

  // The line for standard error: "ages: ", the message, ": " and what it
  // concerns, then the reason in parentheses, and a line feed. Every byte a
  // terminal takes as a control (below 0x20, 0x7F to 0x9F) is written as
  // \xNN, so the line cannot move a terminal's cursor or start a control
  // sequence; the line feed at its end is the only control it holds. Empty
  // for a break.
  [[nodiscard]] std::string errorLine() const;
  // The line with the message alone, formed without memory of its own (for
  // when memory has run out).
  [[nodiscard]] ReportText shortErrorLine() const noexcept;

 private:
  RunError() = default;
  // Gives the memory set aside back when the error about to be thrown might
  // not find room for itself.
  static void makeRoomToThrow(ErrorNumber number) noexcept;

  int number_ = 0;
  NumberedLine line_ = NumberedLine::None;
  FailureAddress address_;
  int breakSignal_ = 0;
  FailureDetail detail_;
};

}  // namespace ages
