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
// - `dd if=users.dat of=/dev/null bs=1567`: one plain read per record.
//
// The three are timed in turn, a warming round and then N rounds (5 by
// default); the median of each counts. It prints the times, the ratio of
// ages to the bare walk (what the run adds to its system calls), the ratio
// of ages to dd, the processor times (user and system) of ages and the bare
// walk, which a busy machine disturbs less than wall time, and the peak
// resident size of ages. The first ratio should stay at or below 1.25, and
// the peak resident size should not grow with the file.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

int rounds = 5;

struct Timing {
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // user and system time, which other work on the machine disturbs less
  long peakKilobytes = 0;
  int status = -1;
};

// Runs a program in a directory with standard output and standard error on
// /dev/null, in its own session (so ages sees no terminal), and measures it.
Timing runMeasured(const std::string& directory, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(directory.c_str()) != 0) {
      ::_exit(120);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  const auto end = std::chrono::steady_clock::now();
  Timing timing;
  timing.seconds = std::chrono::duration<double>(end - start).count();
  timing.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  timing.peakKilobytes = usage.ru_maxrss;
  timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return timing;
}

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
  (void)::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

// The system calls of ages's walk over users.dat in the working directory,
// and nothing else.
int bareWalk() {
  const int fd = ::open("users.dat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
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
    const ssize_t got = ::pread(fd, image.data(), image.size(), (record - 1) * RecordLength);
    if (got < RecordLength) {
      break;
    }
  }
  ::close(fd);
  return 0;
}

void writeConfig(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "Bench Board\r\n.\r\nAGES.ANS\r\n";
  for (const char* colour : {"1", "2", "3", "4", "5", "6", "7", "2", "3", "6", "7"}) {
    out << colour << "\r\n";
  }
}

std::string findDd() {
  for (const char* candidate : {"/usr/bin/dd", "/bin/dd"}) {
    if (::access(candidate, X_OK) == 0) {
      return candidate;
    }
  }
  return "dd";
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
  std::string ages = AGES_BINARY;
  std::vector<long long> counts;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--bare-walk") {
      return bareWalk();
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

  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ages-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string directory = pattern;
  writeConfig(directory + "/ages.cfg");
  const std::string generator = std::string(AGES_TOOLS_DIR) + "/make_user_base";
  const std::string dd = findDd();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  std::printf("%10s %9s %9s %9s %10s %8s %10s %10s %14s\n", "records", "ages (s)", "bare (s)",
              "dd (s)", "ages/bare", "ages/dd", "ages cpu", "bare cpu", "ages peak RSS");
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
        mediansOf(directory,
                  {{ages}, {self, "--bare-walk"}, {dd, "if=users.dat", "of=/dev/null", "bs=1567"}});
    const Timing& walk = timings[0];
    const Timing& bare = timings[1];
    const Timing& copy = timings[2];
    if (walk.status != 0 || bare.status != 0 || copy.status != 0) {
      (void)std::fprintf(stderr, "a run failed for %lld records (ages %d, bare %d, dd %d)\n", count,
                         walk.status, bare.status, copy.status);
      ++failures;
    }
    std::printf("%10lld %9.4f %9.4f %9.4f %10.3f %8.3f %10.4f %10.4f %10ld KiB\n", count,
                walk.seconds, bare.seconds, copy.seconds, walk.seconds / bare.seconds,
                walk.seconds / copy.seconds, walk.cpuSeconds, bare.cpuSeconds, walk.peakKilobytes);
    (void)std::fflush(stdout);
    std::filesystem::remove(userBase);
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return failures == 0 ? 0 : 1;
}
