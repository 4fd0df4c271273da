/*
 * Sets up a board's files in a system held in memory, runs the program on it, and builds the texts
 * its output is compared with. The constructor writes the configuration and, if given, the user
 * records; a run then returns just what it added to the system's output. The remaining helpers
 * produce the year texts, the expected walk output and the patterns for error reports.
 */
#include "harness/MemoryBoard.h"

#include <ctime>
#include <regex>

#include "run/RunSequence.h"

namespace ages::test {

std::string ConfigLines::text(std::string_view lineEnd) const {
  std::string out;
  for (const std::string* line : {&boardName, &dataDir, &chartPath}) {
    out += *line;
    out += lineEnd;
  }
  for (const std::string& colour : colours) {
    out += colour;
    out += lineEnd;
  }
  return out;
}

std::string userRecord(std::string_view yearBytes) {
  std::string record(1567, '\0');
  record.replace(0, 10, "USER NAME ");
  // The length byte has a literal of its own, as \x would otherwise take in the digits 01. With
  // two year bytes the text is 8 characters long, and the record stays at 1567 bytes.
  std::string date =
      "\x08"
      "01-15-";
  date += std::string(yearBytes).substr(0, 2);
  record.replace(108, date.size(), date);
  return record;
}

std::string userBase(const std::vector<std::string>& yearTexts) {
  // One record precedes the given ones, so three years make four records.
  std::string out = userRecord("00");
  for (const std::string& year : yearTexts) {
    out += userRecord(year);
  }
  return out;
}

int currentTwoDigitYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  ::localtime_s(&local, &now);
#else
  ::localtime_r(&now, &local);
#endif
  return (local.tm_year + 1900) % 100;
}

std::string yearTextForAge(int age) {
  return yearTextForAge(age, currentTwoDigitYear());
}

std::string yearTextForAge(int age, int twoDigitYear) {
  // The second remainder lifts a negative result: year 5 and age 10 give -5, then 95.
  const int birthYear = ((twoDigitYear - age) % 100 + 100) % 100;
  return {static_cast<char>('0' + birthYear / 10), static_cast<char>('0' + birthYear % 10)};
}

std::string redirectedWalkBytes(long long users) {
  std::string out = std::string(Banner1) + "\r\n" + std::string(Banner2) + "\r\n";
  std::size_t column = 1;
  auto item = [&out, &column](const std::string& text) {
    // Each item moves whole to the next line when it exceeds the columns left of 80. Steps up to
    // 90 take 16 + 4 columns, so four fill a line and 50 starts the next; at 120 only the number
    // wraps.
    if (text.size() > 81 - column && column != 1) {
      out += "\r\n";
      column = 1;
    }
    out += text;
    column += text.size();
  };
  // The count runs to users + 2, so the first item appears at 8 users.
  for (long long n = 10; n <= users + 2; n += 10) {
    item("Processing User:");
    item(" " + std::to_string(n) + " ");
  }
  return out;
}

RunResult runInProcess(MemorySystem& system) {
  // The captured streams grow over successive runs, so each result starts at the earlier sizes.
  const std::size_t before = system.standardOutput().size();
  const std::size_t errorsBefore = system.standardError().size();
  const RunEnd end = ages::runAges(system);
  RunResult result;
  result.output = system.standardOutput().substr(before);
  result.errors = system.standardError().substr(errorsBefore);
  result.exitStatus = end.status;
  result.signal = end.signal;
  return result;
}

MemoryBoard::MemoryBoard(const ConfigLines& lines, const std::string& users) {
  system.makeFolder("/board");
  system.changeWorkingFolder("/board");
  system.writeFile("ages.cfg", lines.text());
  // Without users the file is absent, not empty.
  if (!users.empty()) {
    system.writeFile("users.dat", users);
  }
}

std::string MemoryBoard::chart(const std::string& path) const {
  return system.fileContents(path).value_or("");
}

bool endsWithReport(const std::string& output, std::string_view message, std::string_view line) {
  return std::regex_search(output, std::regex(reportPattern(message, line) + "$"));
}

std::string tailOf(const std::string& output, std::size_t length) {
  return output.substr(output.size() > length ? output.size() - length : 0);
}

std::string reportPattern(std::string_view message, std::string_view line) {
  std::string location;
  if (line.empty()) {
    location = "No line number in ";
  } else if (line == AnyLine) {
    location = "(No line number in |[0-9]+ of )";
  } else {
    location = std::string(line) + " of ";
  }
  // The message enters the pattern unescaped, so regex characters in it keep their special
  // meaning.
  return "\r\n" + std::string(message) + " in line " + location +
         "module AGES     at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
}

}  // namespace ages::test
