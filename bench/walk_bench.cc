// The walk of large user bases against the least any walk of them must do.
//
//   walk_bench [records ...] [--runs N] [--ages PATH]
//   walk_bench --help
//
// For user bases of 10,000, 100,000 and 1,000,000 records (or the counts
// given as arguments) it makes a board in a temporary directory and runs
// there, with standard output on /dev/null:
//
// - ages itself (this build's, or the one at PATH);
// - the bare walk: this program started again with --bare-walk, which opens
//   users.dat and makes exactly the system calls of ages's walk and nothing
//   else: one positioned read of 1567 bytes per record, from record 2 until
//   a read ends short, and before every tenth record the progress writes a
//   redirected standard output receives (the label, then the number item,
//   a line end first when an item would pass column 80);
// - `dd if=users.dat of=/dev/null bs=1567`: one plain read per record (on
//   Windows, which has no dd, this program started again with
//   --plain-reads, which makes the same reads; the column is "reads").
//
// On Windows the bare walk's positioned read is SetFilePointerEx and then
// ReadFile, as ages's walk makes it, and the progress goes out by WriteFile.
// What differs between the systems is in bench/posix/ and bench/windows/
// (WalkSystem.h).
//
// The three are timed in turn, a warming round and then N rounds (5 by
// default); the median of each counts. It prints the times, the ratio of
// ages to the bare walk (what the run adds to its system calls), the ratio
// of ages to dd, the processor times (user and system) of ages and the bare
// walk, which a busy machine disturbs less than wall time, and the peak
// resident size of ages. The first ratio should stay at or below 1.25, and
// the peak resident size should not grow with the file.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "WalkSystem.h"

namespace {

using walkbench::runMeasured;
using walkbench::Timing;

int rounds = 5;

double median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The programs timed in turn, one round after another, so that a change in
// the machine's load falls on all of them alike: one warming round, then
// `rounds` timed ones. Per program, the median time and the largest peak
// resident size of its runs.
std::vector<Timing> mediansOf(const std::string& directory,
                              const std::vector<std::vector<std::string>>& programs) {
  std::vector<Timing> medians;
  medians.reserve(programs.size());
  for (const auto& arguments : programs) {
    medians.push_back(runMeasured(directory, arguments));
  }
  std::vector<std::vector<double>> seconds(programs.size());
  std::vector<std::vector<double>> cpuSeconds(programs.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t program = 0; program < programs.size(); ++program) {
      const Timing timing = runMeasured(directory, programs[program]);
      seconds[program].push_back(timing.seconds);
      cpuSeconds[program].push_back(timing.cpuSeconds);
      Timing& median = medians[program];
      median.peakKilobytes = std::max(median.peakKilobytes, timing.peakKilobytes);
      if (timing.status != 0) {
        median.status = timing.status;
      }
    }
  }
  for (std::size_t program = 0; program < programs.size(); ++program) {
    medians[program].seconds = median(seconds[program]);
    medians[program].cpuSeconds = median(cpuSeconds[program]);
  }
  return medians;
}

constexpr long long RecordLength = 1567;
constexpr int ProgressEvery = 10;
constexpr std::size_t LineWidth = 80;
constexpr std::string_view ProgressLabel = "Processing User:";

// Writes a progress item to standard output as a redirected screen does:
// a line end first when the item would pass column 80.
void writeItem(std::string_view item, std::size_t& column) {
  std::string bytes;
  if (column + item.size() > LineWidth) {
    bytes = "\r\n";
    column = 0;
  }
  bytes += item;
  column += item.size();
  walkbench::writeOut(bytes);
}

// The system calls of ages's walk over users.dat in the working directory,
// and nothing else.
int bareWalk() {
  if (!walkbench::openRecords()) {
    return 1;
  }
  std::vector<char> image(RecordLength);
  std::size_t column = 0;
  for (long long record = 2;; ++record) {
    if (record % ProgressEvery == 0) {
      std::array<char, 24> number{};
      number[0] = ' ';
      char* end = std::to_chars(number.data() + 1, number.data() + number.size() - 1, record).ptr;
      *end++ = ' ';
      writeItem(ProgressLabel, column);
      writeItem(std::string_view(number.data(), static_cast<std::size_t>(end - number.data())),
                column);
    }
    const long long got =
        walkbench::readRecordAt((record - 1) * RecordLength, image.data(), image.size());
    if (got < RecordLength) {
      break;
    }
  }
  walkbench::closeRecords();
  return 0;
}

// One plain read per record, from the start to the end of users.dat in the
// working directory, as dd makes them.
int plainReads() {
  if (!walkbench::openRecords()) {
    return 1;
  }
  std::vector<char> image(RecordLength);
  while (walkbench::readNext(image.data(), image.size()) > 0) {
  }
  walkbench::closeRecords();
  return 0;
}

void writeConfig(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "Bench Board\r\n.\r\nAGES.ANS\r\n";
  for (const char* colour : {"1", "2", "3", "4", "5", "6", "7", "2", "3", "6", "7"}) {
    out << colour << "\r\n";
  }
}

constexpr const char* Usage =
    "usage: walk_bench [RECORDS ...] [--runs N] [--ages PATH]\n"
    "Times ages's walk of user bases of RECORDS records each (10000, 100000 and\n"
    "1000000 when none is given) against the bare walk of the same system calls\n"
    "and dd, N rounds after a warming one (5 by default), with the ages at PATH\n"
    "(this build's by default). Prints the medians, their ratios, the processor\n"
    "times and ages's peak resident size.\n";

// A whole number of at least `least`, or -1 when the text is none.
long long wholeNumber(std::string_view text, long long least) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= least ? value : -1;
}

int usageError(std::string_view argument) {
  (void)std::fprintf(stderr, "walk_bench: cannot use the argument \"%.*s\"\n%s",
                     static_cast<int>(argument.size()), argument.data(), Usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ages = walkbench::buildAges();
  std::vector<long long> counts;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--bare-walk") {
      return bareWalk();
    }
    if (argument == "--plain-reads") {
      return plainReads();
    }
    if (argument == "--help" || argument == "-h") {
      return std::fputs(Usage, stdout) >= 0 ? 0 : 1;
    }
    if (argument == "--runs" && i + 1 < argc) {
      const long long given = wholeNumber(argv[++i], 1);
      if (given < 0 || given > 1000) {
        return usageError(argv[i]);
      }
      rounds = static_cast<int>(given);
    } else if (argument == "--ages" && i + 1 < argc) {
      ages = argv[++i];
    } else if (const long long count = wholeNumber(argument, 0); count >= 0) {
      counts.push_back(count);
    } else {
      return usageError(argument);
    }
  }
  if (counts.empty()) {
    counts = {10'000, 100'000, 1'000'000};
  }

  const std::string directory = walkbench::makeTemporaryDirectory();
  if (directory.empty()) {
    return 1;
  }
  writeConfig(directory + "/ages.cfg");
  const std::string generator = walkbench::buildUserBaseGenerator();
  const std::string self = walkbench::selfPath();
  const std::string plain = walkbench::plainReadsName();

  std::printf("%10s %9s %9s %9s %10s %8s %10s %10s %14s\n", "records", "ages (s)", "bare (s)",
              (plain + " (s)").c_str(), "ages/bare", ("ages/" + plain).c_str(), "ages cpu",
              "bare cpu", "ages peak RSS");
  int failures = 0;
  for (const long long count : counts) {
    const std::string userBase = directory + "/users.dat";
    const Timing made =
        runMeasured(directory, {generator, userBase, std::to_string(count), "realistic"});
    if (made.status != 0) {
      (void)std::fprintf(stderr, "make_user_base failed for %lld records\n", count);
      ++failures;
      continue;
    }
    const std::vector<Timing> timings =
        mediansOf(directory, {{ages}, {self, "--bare-walk"}, walkbench::plainReadsCommand(self)});
    const Timing& walk = timings[0];
    const Timing& bare = timings[1];
    const Timing& copy = timings[2];
    if (walk.status != 0 || bare.status != 0 || copy.status != 0) {
      (void)std::fprintf(stderr, "a run failed for %lld records (ages %d, bare %d, %s %d)\n", count,
                         walk.status, bare.status, plain.c_str(), copy.status);
      ++failures;
    }
    std::printf("%10lld %9.4f %9.4f %9.4f %10.3f %8.3f %10.4f %10.4f %10ld KiB\n", count,
                walk.seconds, bare.seconds, copy.seconds, walk.seconds / bare.seconds,
                walk.seconds / copy.seconds, walk.cpuSeconds, bare.cpuSeconds, walk.peakKilobytes);
    (void)std::fflush(stdout);
    std::error_code ignored;
    std::filesystem::remove(userBase, ignored);
  }
  walkbench::removeDirectory(directory);
  return failures == 0 ? 0 : 1;
}
