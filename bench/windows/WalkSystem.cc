// The walk benchmark's system calls on Windows: CreateProcessW without a
// console, SetFilePointerEx and then ReadFile for each record (as ages's
// walk reads: under Wine a ReadFile given its offset costs far more), and
// WriteFile for the progress. Windows has no dd: this program's own plain
// reads stand in.
#include "WalkSystem.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace walkbench {

namespace {

// One argument of a command line, quoted as the C run-time splits it.
std::wstring quoted(const std::wstring& argument) {
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t letter : argument) {
    if (letter == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(letter == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += letter;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

double secondsOf(const FILETIME& time) {
  ULARGE_INTEGER ticks{};
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  return static_cast<double>(ticks.QuadPart) / 1e7;  // 100 ns each
}

HANDLE records = INVALID_HANDLE_VALUE;

}  // namespace

Timing runMeasured(const std::string& directory, const std::vector<std::string>& arguments) {
  std::wstring commandLine;
  for (const std::string& argument : arguments) {
    commandLine +=
        (commandLine.empty() ? L"" : L" ") + quoted(std::filesystem::path(argument).wstring());
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null =
      ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
  PROCESS_INFORMATION process{};
  const std::wstring folder = std::filesystem::path(directory).wstring();
  Timing timing;
  const auto start = std::chrono::steady_clock::now();
  // DETACHED_PROCESS: no console, as ages has none when a scheduler runs it.
  if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                       nullptr, folder.c_str(), &startup, &process) == 0) {
    ::CloseHandle(null);
    timing.status = 127;
    return timing;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  const auto end = std::chrono::steady_clock::now();
  timing.seconds = std::chrono::duration<double>(end - start).count();
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (::GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user) != 0) {
    timing.cpuSeconds = secondsOf(kernel) + secondsOf(user);
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (::GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory) != 0) {
    timing.peakKilobytes = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  timing.status = static_cast<int>(status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(null);
  return timing;
}

bool openRecords() {
  records = ::CreateFileW(L"users.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return records != INVALID_HANDLE_VALUE;
}

long long readRecordAt(long long offset, char* buffer, std::size_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  if (::SetFilePointerEx(records, at, nullptr, FILE_BEGIN) == 0) {
    return -1;
  }
  return readNext(buffer, size);
}

long long readNext(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (::ReadFile(records, buffer, static_cast<DWORD>(size), &got, nullptr) == 0) {
    return -1;
  }
  return got;
}

void closeRecords() {
  ::CloseHandle(records);
}

void writeOut(std::string_view bytes) {
  DWORD written = 0;
  (void)::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(),
                    static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string makeTemporaryDirectory() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) {
    (void)std::fprintf(stderr, "no folder for temporary files: %s\n", error.message().c_str());
    return {};
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder =
        base /
        ("ages-bench-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(attempt));
    if (::CreateDirectoryW(folder.wstring().c_str(), nullptr) != 0) {
      return folder.string();
    }
  }
  (void)std::fprintf(stderr, "cannot make a folder in %s\n", base.string().c_str());
  return {};
}

void removeDirectory(const std::string& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

std::string selfPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).string();
    }
    path.resize(path.size() * 2);
  }
}

// The build's programs stand in the build folder, one above bench\: found
// from this program's own place, which holds on Windows and under Wine.
std::string buildAges() {
  return (std::filesystem::path(selfPath()).parent_path().parent_path() / "ages.exe").string();
}

std::string buildUserBaseGenerator() {
  return (std::filesystem::path(selfPath()).parent_path().parent_path() / "make_user_base.exe")
      .string();
}

std::vector<std::string> plainReadsCommand(const std::string& self) {
  return {self, "--plain-reads"};
}

std::string plainReadsName() {
  return "reads";
}

}  // namespace walkbench
