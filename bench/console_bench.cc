// How much showing the walk on a terminal costs: a walk of 1,000,000 records
// (100,000 progress calls) on a sparse user base, run with standard output
// to /dev/null and then in an 80 × 25 tmux pane. Prints both times (the
// median of several runs) and their ratio; exits 1 when the pane run takes
// more than 2 times the other. Every progress text is one write to the
// terminal before its record is read, so the pane's own drawing is part of
// the walk's cost (about 1.5 to 1.6 times on a quiet machine).
//
//   console_bench [runs]
//   console_bench --help
//
// The pane run is timed inside the pane by this program itself, started
// there with --in-pane, so tmux's own start-up is not counted.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr long long Records = 1'000'000;
constexpr long long RecordLength = 1567;

using Clock = std::chrono::steady_clock;

// Runs ages in the directory and returns its wall time in seconds. With
// detach, the child has no terminal at all and standard output goes to
// /dev/null; otherwise it inherits this process's terminal.
double timeOneRun(const std::string& directory, bool detach) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(directory.c_str()) != 0) {
      ::_exit(120);
    }
    if (detach) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
    }
    ::execl(AGES_BINARY, "ages", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::chrono::duration<double> took = Clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    (void)std::fprintf(stderr, "ages ended with status %d\n", status);
  }
  return took.count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int runTool(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::setenv("TERM", "screen", 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeBoard(const std::string& directory) {
  std::ofstream config(directory + "/ages.cfg", std::ios::binary);
  config << "Night Owl\r\n.\r\nAGES.ANS\r\n";
  for (const char* colour : {"1", "2", "3", "4", "5", "6", "7", "2", "3", "6", "7"}) {
    config << colour << "\r\n";
  }
  const std::string users = directory + "/users.dat";
  const int fd = ::open(users.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, Records * RecordLength) != 0) {
    std::perror("users.dat");
    std::exit(2);
  }
  ::close(fd);
}

// Inside the pane: the timed runs, their times written to the result file.
int inPane(const std::string& directory, int runs, const std::string& resultPath) {
  std::ostringstream times;
  for (int i = 0; i < runs; ++i) {
    times << timeOneRun(directory, false) << "\n";
  }
  const std::string part = resultPath + ".part";
  std::ofstream(part) << times.str();
  std::filesystem::rename(part, resultPath);
  return 0;
}

constexpr const char* Usage =
    "usage: console_bench [RUNS]\n"
    "Times a walk of 1000000 records with standard output to /dev/null and in an\n"
    "80x25 tmux pane, RUNS times each (5 by default), and prints the medians and\n"
    "their ratio; exits 1 when the pane run takes more than twice as long.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--in-pane") {
    return inPane(argv[2], std::atoi(argv[3]), argv[4]);
  }
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    return std::fputs(Usage, stdout) >= 0 ? 0 : 1;
  }
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (argc > 2 || runs < 1 || runs > 1000) {
    (void)std::fprintf(stderr, "console_bench: cannot use the arguments given\n%s", Usage);
    return 2;
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "ages-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string directory = pattern;
  writeBoard(directory);

  // One run first, so both measurements find the same page cache.
  timeOneRun(directory, true);
  std::vector<double> redirected;
  redirected.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    redirected.push_back(timeOneRun(directory, true));
  }

  const std::string socket = directory + "/tmux.sock";
  const std::string result = directory + "/pane-times";
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string command = "'" + self + "' --in-pane '" + directory + "' " +
                              std::to_string(runs) + " '" + result + "'; exec sleep 600";
  const int started = runTool({"tmux",         "-f", "/dev/null",   "-S", socket,
                               "start-server", ";",  "set-option",  "-g", "default-terminal",
                               "screen",       ";",  "new-session", "-d", "-x",
                               "80",           "-y", "25",          "-c", directory,
                               command});
  if (started != 0) {
    (void)std::fprintf(stderr, "tmux could not start (status %d)\n", started);
    std::filesystem::remove_all(directory);
    return 2;
  }
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  while (!std::filesystem::exists(result) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  runTool({"tmux", "-f", "/dev/null", "-S", socket, "kill-server"});
  std::vector<double> pane;
  pane.reserve(static_cast<std::size_t>(runs));
  std::ifstream times(result);
  for (double t = 0; times >> t;) {
    pane.push_back(t);
  }
  std::filesystem::remove_all(directory);
  if (pane.empty()) {
    (void)std::fprintf(stderr, "the pane runs did not finish\n");
    return 2;
  }

  const double base = median(redirected);
  const double shown = median(pane);
  const double ratio = shown / base;
  std::printf("walk of %lld records, median of %d runs\n", Records, runs);
  std::printf("stdout to /dev/null: %.3f s\n", base);
  std::printf("tmux pane 80x25:     %.3f s\n", shown);
  std::printf("ratio: %.3f (target at most 2)\n", ratio);
  return ratio <= 2.0 ? 0 : 1;
}
