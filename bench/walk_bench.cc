// The walk of large user bases against the plain copy of the same file.
//
// For user bases of 10,000, 100,000 and 1,000,000 records (or the counts
// given as arguments) it makes a board in a temporary directory, runs ages
// there with standard output on /dev/null, and runs
// `dd if=users.dat of=/dev/null bs=1567` on the same file: one read of one
// record size per record, the least any reader of the records must do. Both
// are warmed once and then timed three times; the best time counts. It
// prints the times, their ratio and the peak resident size of ages.
//
// The walk should cost no more than the copy (ratio 1.0 or less), and the
// peak resident size should not grow with the file.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Rounds = 3;

struct Timing {
  double seconds = 0;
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
  timing.peakKilobytes = usage.ru_maxrss;
  timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return timing;
}

// The best of Rounds timed runs after one warming run; the largest peak
// resident size of them all.
Timing bestOf(const std::string& directory, const std::vector<std::string>& arguments) {
  Timing best = runMeasured(directory, arguments);
  best.seconds = 1e300;
  for (int round = 0; round < Rounds; ++round) {
    const Timing timing = runMeasured(directory, arguments);
    best.seconds = std::min(best.seconds, timing.seconds);
    best.peakKilobytes = std::max(best.peakKilobytes, timing.peakKilobytes);
    if (timing.status != 0) {
      best.status = timing.status;
    }
  }
  return best;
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<long long> counts;
  for (int i = 1; i < argc; ++i) {
    counts.push_back(std::atoll(argv[i]));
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

  std::printf("%10s %12s %12s %7s %12s\n", "records", "ages (s)", "dd (s)", "ratio",
              "ages peak RSS");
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
    const Timing walk = bestOf(directory, {AGES_BINARY});
    const Timing copy = bestOf(directory, {dd, "if=users.dat", "of=/dev/null", "bs=1567"});
    if (walk.status != 0 || copy.status != 0) {
      (void)std::fprintf(stderr, "a run failed for %lld records (ages %d, dd %d)\n", count,
                         walk.status, copy.status);
      ++failures;
    }
    std::printf("%10lld %12.4f %12.4f %7.3f %9ld KiB\n", count, walk.seconds, copy.seconds,
                walk.seconds / copy.seconds, walk.peakKilobytes);
    (void)std::fflush(stdout);
    std::filesystem::remove(userBase);
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return failures == 0 ? 0 : 1;
}
