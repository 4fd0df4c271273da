#pragma once

// The whole job on an arbitrary ages.cfg and users.dat, for the whole-run
// fuzz target and its regression corpus. The run is a forked copy of this
// process that calls the program's entry point inside a fresh directory made
// the root of its file tree (chroot), so whatever paths the configuration
// names, only the scratch directory can be touched. Its standard input is
// /dev/null, its standard output a file, and it has no terminal.
//
// After the run: it ended by exiting (no signal, no hang) with 0 or an error
// number of the message table; standard output holds no report after a
// complete run and ends with the report of that number after a failure; at
// most one file changed or got contents (the chart), and it is a complete
// chart after a complete run and a beginning of one otherwise; a failure
// before the chart leaves every file as it was, apart from empty new files.
//
// Header only: the fuzz target and the tests each compile it.

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/AgesConfig.h"
#include "platform/Paths.h"
#include "platform/PosixSystem.h"
#include "platform/Process.h"
#include "run/RunSequence.h"
#include "support/RunError.h"

namespace ages::wholerun {

// The exit status of a child that could not enter its scratch root.
inline constexpr int kNoSandbox = 121;
inline constexpr int kTimeLimitSeconds = 20;
inline constexpr std::string_view kChartStart = "\x1b[2J\r\n";
inline constexpr std::string_view kChartEnd = "\x1b[23;1H\r\n";

struct Input {
  std::string config;
  std::string users;  // empty: no users.dat beforehand
};

// The first two bytes (little-endian) give the length of ages.cfg, which
// follows; the rest is users.dat.
inline Input splitInput(const std::uint8_t* data, std::size_t size) {
  Input input;
  if (size < 2) return input;
  const std::size_t wanted =
      static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8);
  const std::size_t length = std::min(wanted, size - 2);
  input.config.assign(reinterpret_cast<const char*>(data) + 2, length);
  input.users.assign(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);
  return input;
}

inline std::string joinInput(const Input& input) {
  std::string bytes;
  bytes.push_back(static_cast<char>(input.config.size() & 0xFF));
  bytes.push_back(static_cast<char>((input.config.size() >> 8) & 0xFF));
  return bytes + input.config + input.users;
}

// Where the coverage counters of a fuzz build lie in this process: the
// section __sancov_cntrs of the executable, found in its section headers
// (declaring the section's start and stop symbols in the program would keep
// the instrumentation from registering the counters at all). Empty in other
// builds.
struct CounterSection {
  std::uint8_t* start = nullptr;
  std::size_t size = 0;
};

inline int mainProgramBase(dl_phdr_info* info, size_t, void* base) {
  *static_cast<ElfW(Addr)*>(base) = info->dlpi_addr;
  return 1;  // the first entry is the executable
}

inline CounterSection findCounterSection() {
  CounterSection found;
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(ElfW(Ehdr))) return found;
  ElfW(Ehdr) header;
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_shentsize != sizeof(ElfW(Shdr)) ||
      header.e_shoff + static_cast<std::size_t>(header.e_shnum) * sizeof(ElfW(Shdr)) >
          image.size() ||
      header.e_shstrndx >= header.e_shnum) {
    return found;
  }
  auto section = [&](std::size_t index) {
    ElfW(Shdr) entry;
    std::memcpy(&entry, image.data() + header.e_shoff + index * sizeof(ElfW(Shdr)), sizeof entry);
    return entry;
  };
  const ElfW(Shdr) names = section(header.e_shstrndx);
  ElfW(Addr) base = 0;
  dl_iterate_phdr(mainProgramBase, &base);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const ElfW(Shdr) entry = section(i);
    const std::size_t at = names.sh_offset + entry.sh_name;
    if (at >= image.size()) continue;
    if (std::string_view(image.c_str() + at) == "__sancov_cntrs" && entry.sh_size > 0) {
      found.start = reinterpret_cast<std::uint8_t*>(base + entry.sh_addr);
      found.size = entry.sh_size;
    }
  }
  return found;
}

// Copies the child's coverage counters back to the fuzzing process, which
// otherwise would learn nothing from what the run did.
class CoverageShare {
 public:
  CoverageShare() : counters_(findCounterSection()) {
    if (counters_.size == 0) return;
    void* shared =
        ::mmap(nullptr, counters_.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    shared_ = shared == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(shared);
  }
  void beforeRun() const {
    if (shared_ != nullptr) std::memset(shared_, 0, counters_.size);
  }
  // In the child, as it ends.
  void publish() const {
    if (shared_ != nullptr) std::memcpy(shared_, counters_.start, counters_.size);
  }
  // In the parent, after the child ended.
  void merge() const {
    if (shared_ == nullptr) return;
    for (std::size_t i = 0; i < counters_.size; ++i) {
      counters_.start[i] = std::max(counters_.start[i], shared_[i]);
    }
  }

 private:
  CounterSection counters_;
  std::uint8_t* shared_ = nullptr;
};

inline CoverageShare& coverageShare() {
  static CoverageShare share;
  return share;
}

// The child's end: its status goes out unchanged, and nothing of the parent's
// own exit handlers (a fuzzer's or a test framework's) runs in it.
inline void leaveChild(int status, void*) {
  coverageShare().publish();
  ::_exit(status);
}

// A scratch directory: root/ is what the run sees as "/", out.txt its
// standard output.
class Sandbox {
 public:
  Sandbox() {
    char pattern[] = "/tmp/ages-whole-run-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    root_ = base_ + "/root";
    ::mkdir(root_.c_str(), 0755);
  }
  ~Sandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string outputPath() const { return base_ + "/out.txt"; }

  // Empties the root and lays out the input: ages.cfg, users.dat (when the
  // input has one), an empty directory DATA, and dev/null, so that the name
  // NUL reaches a device.
  void prepare(const Input& input) const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root_, ignored)) {
      if (entry.path().filename() != "dev") std::filesystem::remove_all(entry.path(), ignored);
    }
    write(root_ + "/ages.cfg", input.config);
    if (!input.users.empty()) write(root_ + "/users.dat", input.users);
    ::mkdir((root_ + "/DATA").c_str(), 0755);
    const std::string devices = root_ + "/dev";
    for (const auto& entry : std::filesystem::directory_iterator(devices, ignored)) {
      if (entry.path().filename() != "null") std::filesystem::remove_all(entry.path(), ignored);
    }
    ::mkdir(devices.c_str(), 0755);
    struct stat null {};
    if (::stat((devices + "/null").c_str(), &null) != 0) {
      static_cast<void>(::mknod((devices + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)));
    }
  }

  // Every entry under the root: a regular file's contents, "<dir>" or
  // "<other>".
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      const std::string name = it->path().string().substr(root_.size());
      if (it->is_symlink(ignored)) {
        entries[name] = "<other>";
      } else if (it->is_directory(ignored)) {
        entries[name] = "<dir>";
      } else if (it->is_regular_file(ignored)) {
        entries[name] = read(it->path().string());
      } else {
        entries[name] = "<other>";
      }
    }
    return entries;
  }

  static void write(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::string base_;
  std::string root_;
};

struct RunEnd {
  bool exited = false;
  int status = -1;
  int signal = 0;
  std::string output;
};

// Runs the whole job once in the sandbox's root.
inline RunEnd runWholeJob(const Sandbox& sandbox) {
  coverageShare().beforeRun();
  const std::string outputPath = sandbox.outputPath();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    for (const int sig : {SIGALRM, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGXFSZ, SIGPIPE}) {
      ::signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0) ::_exit(kNoSandbox);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::close(input);
    ::close(output);
    if (::chroot(sandbox.root().c_str()) != 0 || ::chdir("/") != 0) ::_exit(kNoSandbox);
    ::umask(022);
    ::on_exit(leaveChild, nullptr);
    ::alarm(kTimeLimitSeconds);
    // The process-level steps of the program's main, around the run.
    ages::platform::reserveStandardStreams();
    ages::platform::PosixSystem system;
    if (!ages::RunError::setAsideMemory()) {
      ::_exit(kNoSandbox + 1);
    }
    ages::platform::installSignalHandlers();
    const ages::RunEnd ended = ages::runAges(system);
    system.restoreTerminal();
    if (ended.signal != 0) {
      ages::platform::endBySignal(ended.signal);
    }
    ages::platform::endProcess(ended.status);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RunEnd end;
  end.exited = WIFEXITED(status);
  end.status = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end.output = Sandbox::read(outputPath);
  if (end.exited) coverageShare().merge();
  return end;
}

// The error numbers that the message table holds and the system raises.
inline bool isRaisedNumber(int status) {
  static const std::set<int> numbers{5,  6,  7,  9,  13, 14, 24, 25, 27, 52, 53, 55,
                                     57, 61, 62, 63, 64, 67, 68, 70, 71, 72, 75, 76};
  return numbers.count(status) != 0;
}

// Failures that come before the chart file is written to: they leave every
// existing file as it was.
inline bool failsBeforeTheChart(int status) {
  static const std::set<int> numbers{6, 9, 13, 52, 53, 55, 62, 63, 64, 67, 68, 76};
  return numbers.count(status) != 0;
}

inline bool endsWithReportOf(const std::string& output, int status) {
  const std::string start = "\r\n" + std::string(RunError::messageText(status)) + " in line ";
  const std::size_t at = output.rfind(start);
  if (at == std::string::npos) return false;
  std::string rest = output.substr(at + start.size());
  const std::string unnumbered = "No line number in ";
  if (rest.rfind(unnumbered, 0) == 0) {
    rest = rest.substr(unnumbered.size());
  } else {
    bool known = false;
    for (const char* line : {"10 of ", "50 of ", "200 of ", "220 of ", "400 of "}) {
      if (rest.rfind(line, 0) == 0) {
        rest = rest.substr(std::strlen(line));
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  const std::string module = "module AGES     at address ";
  if (rest.size() != module.size() + 11 || rest.compare(0, module.size(), module) != 0)
    return false;
  const std::string address = rest.substr(module.size());
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = address[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex) return false;
  }
  return address.substr(9) == "\r\n";
}

// Whether line 3 of the configuration names a device (NUL, CON): a complete
// run then leaves no chart file.
inline bool chartGoesToADevice(const std::string& config) {
  std::size_t offset = 0;
  const ConfigByteSource source = [&](std::span<char> buffer) {
    const std::size_t count = std::min(buffer.size(), config.size() - offset);
    std::memcpy(buffer.data(), config.data() + offset, count);
    offset += count;
    return count;
  };
  std::atomic<int> breaks{0};
  RunContext context(breaks);
  platform::PosixSystem system;
  try {
    const AgesConfig settings = readAgesConfigFrom(context, source);
    return platform::resolvePathText(system, settings.chartPath).device !=
           platform::DeviceName::None;
  } catch (const RunError&) {
    return false;
  }
}

// Runs the input and checks its outcome. Returns "" when everything holds,
// "sandbox" when the run could not enter its root (not permitted here),
// otherwise what went wrong.
inline std::string runAndCheck(const Sandbox& sandbox, const Input& input) {
  sandbox.prepare(input);
  const std::map<std::string, std::string> before = sandbox.snapshot();
  const RunEnd end = runWholeJob(sandbox);
  if (end.exited && end.status == kNoSandbox) return "sandbox";
  if (end.signal == SIGALRM) return "the run did not end within the time limit";
  if (!end.exited) return "the run died by signal " + std::to_string(end.signal);
  const int status = end.status;
  if (status != 0 && !isRaisedNumber(status)) return "exit status " + std::to_string(status);
  if (status == 0) {
    if (end.output.find("module AGES") != std::string::npos ||
        end.output.find("*Break*") != std::string::npos) {
      return "a report after a complete run";
    }
  } else if (!endsWithReportOf(end.output, status)) {
    return "standard output does not end with the report of " + std::to_string(status);
  }

  const std::map<std::string, std::string> after = sandbox.snapshot();
  std::vector<std::string> written;  // files that changed or got contents
  int createdEmpty = 0;
  for (const auto& [name, contents] : after) {
    const auto old = before.find(name);
    if (old == before.end()) {
      if (contents == "<dir>" || contents == "<other>") return "the run made " + name;
      if (contents.empty()) {
        ++createdEmpty;
      } else {
        written.push_back(name);
      }
    } else if (old->second != contents) {
      if (old->second == "<dir>" || contents == "<dir>")
        return "the run changed the kind of " + name;
      written.push_back(name);
    }
  }
  for (const auto& [name, contents] : before) {
    if (after.count(name) == 0) return "the run removed " + name;
  }
  if (createdEmpty > 2) return "more than two new empty files";
  if (written.size() > 1) return "more than one file written: " + written[0] + ", " + written[1];
  if (failsBeforeTheChart(status) && !written.empty()) {
    return "status " + std::to_string(status) + " yet " + written[0] + " was written";
  }
  if (!written.empty()) {
    const std::string& chart = after.at(written[0]);
    const std::size_t lead = std::min(chart.size(), kChartStart.size());
    if (chart.compare(0, lead, kChartStart.substr(0, lead)) != 0) {
      return written[0] + " does not begin as a chart";
    }
    if (status == 0 &&
        (chart.size() < kChartStart.size() + kChartEnd.size() ||
         chart.compare(chart.size() - kChartEnd.size(), kChartEnd.size(), kChartEnd) != 0)) {
      return written[0] + " is not a complete chart after a complete run";
    }
  } else if (status == 0 && !chartGoesToADevice(input.config)) {
    return "a complete run wrote no chart";
  }
  return "";
}

}  // namespace ages::wholerun
