#pragma once

// A board for whole runs in this process on a memory system, with its
// ages.cfg, its user base and its chart, and what a whole run gave; also the
// bytes of configurations, user bases and reports that every kind of board
// shares. Nothing here needs more of the host than the standard library.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "harness/MemorySystem.h"

namespace ages::test {

// The 14 lines of an ages.cfg; lines 4 to 14 hold colour digits.
struct ConfigLines {
  std::string boardName = "Night Owl";
  std::string dataDir = ".";
  std::string chartPath = "AGES.ANS";
  std::array<std::string, 11> colours{"1", "2", "3", "4", "5", "6", "7", "2", "3", "6", "7"};
  // The 14 lines joined with the given line end, which also ends line 14.
  std::string text(std::string_view lineEnd = "\r\n") const;
};

// One 1567-byte user record whose birth-date field holds "MM-DD-YY" with
// the given two year bytes (the length byte is 8).
std::string userRecord(std::string_view yearBytes);
// A user base of records with the given year texts, after a first record
// that is never read (record 1).
std::string userBase(const std::vector<std::string>& yearTexts);

// What a whole run gave: its standard output and error, and how it ended.
struct RunResult {
  std::string output;   // every byte of standard output
  std::string errors;   // every byte of standard error
  int exitStatus = -1;  // when the process exited
  int signal = 0;       // when a signal ended it
  bool timedOut = false;
};

// Runs the whole job in this process on the system; standard output is
// what the run added to the system's.
RunResult runInProcess(MemorySystem& system);

// A memory system holding a board in its working folder "/board": ages.cfg
// with the lines, and users.dat with the records of the given years (none
// when `users` is empty).
struct MemoryBoard {
  explicit MemoryBoard(const ConfigLines& lines = {}, const std::string& users = {});
  RunResult run() { return runInProcess(system); }
  // The chart's bytes; empty when there is no chart file.
  std::string chart(const std::string& path = "AGES.ANS") const;
  MemorySystem system;
};

// Whether standard output ends with the report of the message in the
// numbered line (as in reportPattern).
bool endsWithReport(const std::string& output, std::string_view message, std::string_view line);
// The last bytes of the output, for a failure message.
std::string tailOf(const std::string& output, std::size_t length = 300);

// The two-digit form of the current local year, as the program takes it.
int currentTwoDigitYear();

// The two year bytes of a user who is the given age this year (0 to 99); a
// birth year above today's two-digit year belongs to the previous century.
std::string yearTextForAge(int age);
// The same for the given two-digit year of today.
std::string yearTextForAge(int age, int twoDigitYear);

// The two banner lines, as the screen shows them.
inline constexpr std::string_view Banner1 = "                          Quimbrel User Age Profiler";
inline constexpr std::string_view Banner2 = "                       by Vosk of Corrawick";

// What a redirected standard output receives from a complete walk over the
// given number of users (records 2 to users + 2 are read): the banner lines,
// then a progress item for every tenth record on lines of at most 80
// columns, a line end coming first for an item that would pass column 80.
std::string redirectedWalkBytes(long long users);

// The regular expression of a failure report: CR LF, the message, " in line
// ", the numbered line and " of " (or "No line number in " when `line` is
// empty, or either form when it is AnyLine), "module AGES" padded to eight,
// " at address " and two groups of four capital hex digits, CR LF.
inline constexpr std::string_view AnyLine = "*";
std::string reportPattern(std::string_view message, std::string_view line);

}  // namespace ages::test
