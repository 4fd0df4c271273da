// What the walk benchmark asks of the system it runs on: starting and
// measuring a program, the record reads and progress writes of the bare
// walk, and the places of its files. bench/posix/ and bench/windows/ each
// give one definition; walk_bench.cc is the same on both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace walkbench {

struct Timing {
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // user and system time, which other work on the machine disturbs less
  long peakKilobytes = 0;
  int status = -1;
};

// Runs a program in a directory with standard input, output and error on
// the null device, with no terminal or console of its own, and measures it.
Timing runMeasured(const std::string& directory, const std::vector<std::string>& arguments);

// users.dat in the working directory, opened for reading as ages opens it;
// false when it cannot be opened.
bool openRecords();
// One record's positioning and read, as ages's walk makes them: the count
// of bytes read.
long long readRecordAt(long long offset, char* buffer, std::size_t size);
// The next bytes of the file, without positioning (one plain read).
long long readNext(char* buffer, std::size_t size);
void closeRecords();
// One write to standard output.
void writeOut(std::string_view bytes);

// A new empty directory for the boards, or an empty text.
std::string makeTemporaryDirectory();
void removeDirectory(const std::string& directory);
// This program's own path, to start it again for the bare walk.
std::string selfPath();
// This build's ages and its user base generator.
std::string buildAges();
std::string buildUserBaseGenerator();
// The third program timed: one plain read per record. `self` is this
// program, which stands in where the system has no dd.
std::vector<std::string> plainReadsCommand(const std::string& self);
std::string plainReadsName();

}  // namespace walkbench
