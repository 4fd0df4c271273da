#include "support/RunError.h"

#include <array>
#include <string_view>

namespace ages {

namespace {

struct MessageRow {
  int number;
  std::string_view text;
};

constexpr std::array kMessages{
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

constexpr std::string_view kUnprintable = "Unprintable error";
constexpr std::string_view kNoLineNumber = "No line number in ";
constexpr std::string_view kModuleField = "AGES    ";  // 8 characters, blank-padded
constexpr std::string_view kLineEnd = "\r\n";

// A stable 16-bit number for a source file: FNV-1a over its base name, so the
// address of a call site does not depend on where the tree was built.
std::uint16_t fileNumber(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261U;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619U;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFU));
}

void appendHex4(std::string& out, std::uint16_t value) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out.push_back(kDigits[(value >> shift) & 0xFU]);
  }
}

}  // namespace

void RunError::raise(ErrorNumber number, CallSite where) {
  RunError error;
  error.number_ = static_cast<int>(number);
  error.line_ = currentLine_;
  error.address_.segment = fileNumber(where.file_name());
  error.address_.offset = static_cast<std::uint16_t>(where.line());
  throw error;
}

void RunError::takeBreak() {
  const int signal = BreakFlag::take();
  if (signal == 0) {
    return;
  }
  RunError error;
  error.breakSignal_ = signal;
  throw error;
}

std::string_view RunError::messageText(int number) {
  for (const MessageRow& row : kMessages) {
    if (row.number == number) {
      return row.text;
    }
  }
  return kUnprintable;
}

std::string RunError::reportText() const {
  if (isBreak()) {
    return "*Break*";
  }
  std::string out;
  out.append(kLineEnd);
  out.append(messageText(number_));
  out.append(" in ");
  out.append("line ");
  if (line_ == NumberedLine::None) {
    out.append(kNoLineNumber);
  } else {
    out.append(std::to_string(static_cast<unsigned>(line_)));
    out.append(" of ");
  }
  out.append("module ");
  out.append(kModuleField);
  out.append(" at address ");
  appendHex4(out, address_.segment);
  out.push_back(':');
  appendHex4(out, address_.offset);
  out.append(kLineEnd);
  return out;
}

}  // namespace ages
