// The walk benchmark's system calls on Linux: fork and exec in a session of
// their own, pread for the records, write for the progress, and dd for one
// plain read per record.
#include "WalkSystem.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace walkbench {

Timing runMeasured(const std::string& directory, const std::vector<std::string>& arguments) {
  // The pointers borrow the strings in arguments, which stay alive throughout the call. The list
  // is built before the fork and ends with the null that execv needs.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // Taken before the fork, so the time includes creating the process and loading the program.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    // Standard error is already on the null device, so only the status tells what failed: 120 for
    // the directory, 127 for the exec. _exit keeps the child from flushing stdio buffers copied
    // from the parent.
    if (::chdir(directory.c_str()) != 0) {
      ::_exit(120);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // Waits again when a signal interrupts it. wait4 gives the usage of this one child, not a total
  // over earlier runs.
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  const auto end = std::chrono::steady_clock::now();
  Timing timing;
  timing.seconds = std::chrono::duration<double>(end - start).count();
  // Seconds and microseconds are summed apart: 0.7 s user and 0.6 s system give 0 + 1300000 / 1e6
  // = 1.3.
  timing.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  timing.peakKilobytes = usage.ru_maxrss;
  // A program ended by a signal gets 128 plus its number, so signal 9 gives 137 and never looks
  // like success.
  timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return timing;
}

namespace {
int records = -1;
}  // namespace

bool openRecords() {
  records = ::open("users.dat", O_RDONLY | O_CLOEXEC);
  return records >= 0;
}

long long readRecordAt(long long offset, char* buffer, std::size_t size) {
  // pread leaves the file position alone, so these reads do not move where readNext goes on. An
  // error gives -1, which the bare walk takes as a short read and stops.
  return ::pread(records, buffer, size, offset);
}

long long readNext(char* buffer, std::size_t size) {
  return ::read(records, buffer, size);
}

void closeRecords() {
  ::close(records);
}

void writeOut(std::string_view bytes) {
  (void)::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

std::string makeTemporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp then replaces the X's in place, so pattern holds the
  // real name when returned.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ages-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return {};
  }
  return pattern;
}

void removeDirectory(const std::string& directory) {
  std::error_code ignored;
  // With an error_code, a failed removal is reported there instead of thrown.
  std::filesystem::remove_all(directory, ignored);
}

std::string selfPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string buildAges() {
  return AGES_BINARY;
}

std::string buildUserBaseGenerator() {
  return std::string(AGES_TOOLS_DIR) + "/make_user_base";
}

std::vector<std::string> plainReadsCommand(const std::string& /*self*/) {
  std::string dd = "dd";
  for (const char* candidate : {"/usr/bin/dd", "/bin/dd"}) {
    if (::access(candidate, X_OK) == 0) {
      dd = candidate;
      break;
    }
  }
  // The block size is the record length, so each read asks for one record. users.dat is found in
  // the directory runMeasured changes to.
  return {dd, "if=users.dat", "of=/dev/null", "bs=1567"};
}

std::string plainReadsName() {
  return "dd";
}

}  // namespace walkbench
