#include "harness/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace ages::test {

namespace {

// The command as it is started: a program of this build made for another
// machine runs under that machine's emulator, as CTest runs the tests
// (AGES_EMULATOR is the emulator's words separated by blanks, empty in a
// native build).
constexpr const char* EmulatorWords = AGES_EMULATOR;

// A folder of the temporary directory that every user may enter, holding a
// copy of the ages binary, removed with everything in it when the process
// ends. Empty when it could not be made.
class ReachableCopy {
 public:
  ReachableCopy() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ages-binary-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
      return;
    }
    folder_ = pattern;
    const std::filesystem::path copy = folder_ + "/ages";
    std::error_code failed;
    std::filesystem::copy_file(AGES_BINARY, copy, failed);
    if (!failed && ::chmod(copy.c_str(), 0755) == 0) {
      binary_ = copy.string();
    }
  }
  ~ReachableCopy() {
    std::error_code ignored;
    if (!folder_.empty()) {
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;

  const std::string& binary() const { return binary_; }

 private:
  std::string folder_;
  std::string binary_;
};

// The copy, made on first need only: most test processes never run a child
// as another user.
std::optional<ReachableCopy>& reachableCopy() {
  static std::optional<ReachableCopy> Copy;
  return Copy;
}

const std::string& copiedBinary() {
  std::optional<ReachableCopy>& copy = reachableCopy();
  if (!copy) {
    copy.emplace();
  }
  return copy->binary();
}

// A program of this build: its own folder, or the copy made for another user.
bool isBuildProgram(const std::string& program) {
  const std::string_view buildPrograms = AGES_TOOLS_DIR "/";
  if (program.starts_with(buildPrograms)) {
    return true;
  }
  const std::optional<ReachableCopy>& copy = reachableCopy();
  return copy && !copy->binary().empty() && program == copy->binary();
}

std::vector<std::string> commandToStart(const std::vector<std::string>& command) {
  const std::string_view emulator(EmulatorWords);
  if (emulator.empty() || command.empty() || !isBuildProgram(command.front())) {
    return command;
  }
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= emulator.size();) {
    const std::size_t end = std::min(emulator.find(' ', start), emulator.size());
    words.emplace_back(emulator.substr(start, end - start));
    start = end + 1;
  }
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

}  // namespace

pid_t startChild(const std::string& directory, const ChildStart& start) {
  // Everything the child needs is made before the fork: it only makes
  // system calls after it.
  std::vector<char*> arguments;
  std::vector<std::string> words = commandToStart(start.command);
  arguments.reserve(words.size() + 1);
  for (std::string& word : words) {
    arguments.push_back(word.data());
  }
  arguments.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) {
    throw std::runtime_error("cannot open /dev/null");
  }
  const auto orNull = [null](int fd) { return fd >= 0 ? fd : null; };
  const int input = orNull(start.inputFd);
  const int output = orNull(start.outputFd);
  const int error = orNull(start.errorFd);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(error, STDERR_FILENO);
    if (::chdir(directory.c_str()) != 0) {
      ::_exit(120);
    }
    // Signals that the test process ignores stay ignored across exec; give
    // the child the ordinary dispositions.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
      (void)::signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (start.prepare) {
      start.prepare();
    }
    ::execvp(arguments[0], arguments.data());
    ::_exit(127);
  }
  ::close(null);
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  return pid;
}

int Ending::exitStatus() const {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Ending::signal() const {
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

Ending waitWithTimeout(pid_t pid, double seconds, const std::function<void()>& whileWaiting) {
  const auto start = std::chrono::steady_clock::now();
  const auto took = [start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  Ending ending;
  // Short runs are seen ending soon; long ones are not looked at too often.
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    if (::waitpid(pid, &ending.status, WNOHANG) == pid) {
      ending.ended = true;
      ending.seconds = took();
      return ending;
    }
    if (took() > seconds) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &ending.status, 0) < 0 && errno == EINTR) {
      }
      ending.seconds = took();
      return ending;
    }
    if (whileWaiting) {
      whileWaiting();
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

std::string readToEnd(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

int createOutputFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::runtime_error("cannot create " + path);
  }
  return fd;
}

namespace {

struct ChildPipes {
  int inputWrite = -1;
  int outputRead = -1;
  int errorRead = -1;
};

// Whether `uid` may read and run the program: asked of the system by a
// child that has become that user.
bool reachableBy(uid_t uid, const std::string& program) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool became = ::setgid(uid) == 0 && ::setuid(uid) == 0;
    ::_exit(became && ::access(program.c_str(), R_OK | X_OK) == 0 ? 0 : 1);
  }
  if (pid < 0) {
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The ages binary as `uid` can start it, or empty when that user can reach
// neither the build's own nor a copy.
std::string agesBinaryFor(uid_t uid) {
  if (reachableBy(uid, AGES_BINARY)) {
    return AGES_BINARY;
  }
  const std::string& copy = copiedBinary();
  return !copy.empty() && reachableBy(uid, copy) ? copy : std::string();
}

pid_t spawn(const std::string& directory, const RunOptions& options, ChildPipes& pipes) {
  int input[2];
  int output[2];
  int error[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
      ::pipe2(error, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  ChildStart start;
  if (options.runAsUid != 0) {
    // Left empty when the user cannot reach the binary: the exec then fails
    // with 127, as whyAgesCannotRunAs tells beforehand.
    start.command = {agesBinaryFor(options.runAsUid)};
  }
  start.inputFd = input[0];
  start.outputFd = output[1];
  start.errorFd = error[1];
  start.prepare = [&options] {
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.runAsUid != 0) {
      if (::setgid(options.runAsUid) != 0 || ::setuid(options.runAsUid) != 0) {
        ::_exit(121);
      }
    }
    if (options.closeStandardStreams) {
      ::close(STDIN_FILENO);
      ::close(STDOUT_FILENO);
    }
    if (options.closeStandardError) {
      ::close(STDERR_FILENO);
    }
  };
  const pid_t pid = startChild(directory, start);
  ::close(input[0]);
  ::close(output[1]);
  ::close(error[1]);
  // The child's input: the given text, then the end of the file.
  std::string_view text = options.stdinText;
  (void)::signal(SIGPIPE, SIG_IGN);
  while (!text.empty()) {
    const ssize_t put = ::write(input[1], text.data(), text.size());
    if (put <= 0) {
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  ::close(input[1]);
  pipes.outputRead = output[0];
  pipes.errorRead = error[0];
  return pid;
}

}  // namespace

RunningAges::RunningAges(RunningAges&& other) noexcept
    : pid(std::exchange(other.pid, -1)), outputFd(std::exchange(other.outputFd, -1)) {}

RunningAges& RunningAges::operator=(RunningAges&& other) noexcept {
  if (this != &other) {
    this->~RunningAges();
    pid = std::exchange(other.pid, -1);
    outputFd = std::exchange(other.outputFd, -1);
  }
  return *this;
}

RunningAges::~RunningAges() {
  if (outputFd >= 0) {
    ::close(outputFd);
  }
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

RunningAges startAges(const std::string& directory, const RunOptions& options) {
  ChildPipes pipes;
  RunningAges child;
  child.pid = spawn(directory, options, pipes);
  child.outputFd = pipes.outputRead;
  ::close(pipes.errorRead);
  return child;
}

bool readUntil(RunningAges& child, std::string& output, std::string_view marker,
               int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  while (output.find(marker) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd wait{child.outputFd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    const ssize_t got = ::read(child.outputFd, buffer, sizeof buffer);
    if (got <= 0) {
      return output.find(marker) != std::string::npos;
    }
    output.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

namespace {

// Waits for the child to end and records how it ended.
void recordEnd(pid_t pid, RunResult& result) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

}  // namespace

RunResult finishAges(RunningAges& child, std::string alreadyRead) {
  RunResult result;
  result.output = std::move(alreadyRead) + readToEnd(child.outputFd);
  ::close(std::exchange(child.outputFd, -1));
  const pid_t pid = std::exchange(child.pid, -1);
  recordEnd(pid, result);
  return result;
}

RunResult runAgesBinary(const std::string& directory, const RunOptions& options) {
  ChildPipes pipes;
  const pid_t pid = spawn(directory, options, pipes);
  RunResult result;
  // Read both streams until both end, with a deadline.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  std::array<pollfd, 2> fds{pollfd{pipes.outputRead, POLLIN, 0},
                            pollfd{pipes.errorRead, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.output, &result.errors};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) {
      continue;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) {
      ::close(fd.fd);
    }
  }
  recordEnd(pid, result);
  return result;
}

uid_t unprivilegedUid() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

std::string whyAgesCannotRunAs(uid_t uid) {
  if (::geteuid() != 0) {
    return "only root can run the child as another user";
  }
  if (agesBinaryFor(uid).empty()) {
    return "user " + std::to_string(uid) +
           " can reach neither " AGES_BINARY " nor a copy of it in the temporary directory";
  }
  return {};
}

}  // namespace ages::test
