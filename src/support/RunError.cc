#include "support/RunError.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace ages {

namespace {

struct MessageRow {
  int number;
  std::string_view text;
};

constexpr std::array Messages{
    MessageRow{2, "Syntax error"},
    MessageRow{5, "Illegal function call"},
    MessageRow{6, "Overflow"},
    MessageRow{7, "Out of memory"},
    MessageRow{9, "Subscript out of range"},
    MessageRow{10, "Duplicate definition"},
    MessageRow{11, "Division by zero"},
    MessageRow{13, "Type mismatch"},
    MessageRow{14, "Out of string space"},
    MessageRow{16, "String formula too complex"},
    MessageRow{24, "Device timeout"},
    MessageRow{25, "Device fault"},
    MessageRow{27, "Out of paper"},
    MessageRow{40, "Variable required"},
    MessageRow{51, "Internal error"},
    MessageRow{52, "Bad file name or number"},
    MessageRow{53, "File not found"},
    MessageRow{54, "Bad file mode"},
    MessageRow{55, "File already open"},
    MessageRow{57, "Device I/O error"},
    MessageRow{58, "File already exists"},
    MessageRow{59, "Bad record length"},
    MessageRow{61, "Disk full"},
    MessageRow{62, "Input past end of file"},
    MessageRow{63, "Bad record number"},
    MessageRow{64, "Bad file name"},
    MessageRow{67, "Too many files"},
    MessageRow{68, "Device unavailable"},
    MessageRow{69, "Communication-buffer overflow"},
    MessageRow{70, "Permission denied"},
    MessageRow{71, "Disk not ready"},
    MessageRow{72, "Disk-media error"},
    MessageRow{73, "Advanced feature unavailable"},
    MessageRow{74, "Rename across disks"},
    MessageRow{75, "Path/File access error"},
    MessageRow{76, "Path not found"},
    MessageRow{255, "Unprintable error"},
};

constexpr std::string_view Unprintable = "Unprintable error";
constexpr std::string_view NoLineNumber = "No line number in ";
constexpr std::string_view ModuleField = "AGES    ";  // 8 characters, blank-padded
constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view ErrorLinePrefix = "ages: ";

void appendHex4(ReportText& out, std::uint16_t value) {
  static constexpr std::string_view Digits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out.append(Digits.substr((value >> shift) & 0xFU, 1));
  }
}

void appendDecimal(ReportText& out, unsigned value) {
  std::array<char, 10> digits{};
  const std::to_chars_result written =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(
      std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data())));
}

// Whether a terminal takes the byte as a control: C0 (below 0x20), DEL, and
// C1 (0x80 to 0x9F; 0x9B alone starts a control sequence on a terminal that
// reads 8-bit controls).
bool isControlByte(unsigned char byte) {
  return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
}

// Appends the text with each control byte written as \xNN, so that the
// line cannot move a terminal's cursor or change its state.
void appendWithoutControls(std::string& line, std::string_view text) {
  static constexpr std::string_view HexDigits = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isControlByte(byte)) {
      line += "\\x";
      line += HexDigits[byte >> 4U];
      line += HexDigits[byte & 0xFU];
    } else {
      line += c;
    }
  }
}

// The memory set aside for the way out. The new-handler must reach it and
// it belongs to the process, not to a run, so it is a process-wide static.
// It covers the objects the runtime
// allocates for the thrown errors and whatever the report and the end step
// form, many times over.
constexpr std::size_t ReserveSize = std::size_t{16} * 1024;
// What one thrown error needs at most: the object with the runtime's header.
constexpr std::size_t ThrowRoom = 1024;
void* reserve = nullptr;

void releaseReserve() noexcept {
  std::free(reserve);
  reserve = nullptr;
}

// The first allocation that finds no memory: the reserve goes back, and the
// run ends with the exhausted allocation, whose exception object now has
// room. Later allocations fail without a handler.
void onMemoryExhausted() {
  std::set_new_handler(nullptr);
  releaseReserve();
  throw std::bad_alloc();
}

}  // namespace

void ReportText::append(std::string_view text) noexcept {
  const std::size_t room = bytes_.size() - size_;
  const std::size_t count = text.size() < room ? text.size() : room;
  text.copy(bytes_.data() + size_, count);
  size_ += count;
}

bool RunError::setAsideMemory() noexcept {
  if (reserve == nullptr) {
    reserve = std::malloc(ReserveSize);
  }
  if (reserve == nullptr) {
    return false;
  }
  std::set_new_handler(onMemoryExhausted);
  return true;
}

void RunError::makeRoomToThrow(ErrorNumber number) noexcept {
  if (reserve == nullptr) {
    return;
  }
  if (number == ErrorNumber::OutOfMemory) {
    releaseReserve();
    return;
  }
  void* const probe = std::malloc(ThrowRoom);
  if (probe == nullptr) {
    releaseReserve();
  }
  std::free(probe);
}

void RunError::raise(ErrorNumber number, FailureSite site, FailureDetail detail) {
  makeRoomToThrow(number);
  RunError error;
  error.number_ = static_cast<int>(number);
  error.address_ = addressOf(site);
  error.detail_ = std::move(detail);
  throw error;
}

void RunError::raiseBreak(int signal) {
  RunError error;
  error.breakSignal_ = signal;
  throw error;
}

std::string_view RunError::messageText(int number) {
  for (const MessageRow& row : Messages) {
    if (row.number == number) {
      return row.text;
    }
  }
  return Unprintable;
}

ReportText RunError::report() const noexcept {
  ReportText out;
  if (isBreak()) {
    out.append("*Break*");
    return out;
  }
  out.append(LineEnd);
  out.append(messageText(number_));
  out.append(" in ");
  out.append("line ");
  if (line_ == NumberedLine::None) {
    out.append(NoLineNumber);
  } else {
    appendDecimal(out, static_cast<unsigned>(line_));
    out.append(" of ");
  }
  out.append("module ");
  out.append(ModuleField);
  out.append(" at address ");
  appendHex4(out, address_.segment);
  out.append(":");
  appendHex4(out, address_.offset);
  out.append(LineEnd);
  return out;
}

std::string quotedText(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string recordConcern(std::int32_t number, std::string_view userBasePath) {
  std::string concern = "record " + std::to_string(number) + " of ";
  concern += userBasePath;
  return concern;
}

std::string RunError::errorLine() const {
  if (isBreak()) {
    return {};
  }
  std::string line = std::string(ErrorLinePrefix);
  appendWithoutControls(line, messageText(number_));
  if (!detail_.concern.empty()) {
    line += ": ";
    appendWithoutControls(line, detail_.concern);
  }
  if (!detail_.reason.empty()) {
    line += " (";
    appendWithoutControls(line, detail_.reason);
    line += ")";
  }
  line += '\n';
  return line;
}

ReportText RunError::shortErrorLine() const noexcept {
  ReportText out;
  if (isBreak()) {
    return out;
  }
  out.append(ErrorLinePrefix);
  out.append(messageText(number_));
  out.append("\n");
  return out;
}

}  // namespace ages
