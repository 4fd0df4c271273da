// Starts a program on this console and tells whether it put the console
// back: the input mode, the output mode and the output code page before
// and after it, written to the file named first, one line each. The code
// page is set to 850 first, so that a program that leaves 437 behind is
// seen. Ends with the program's own exit code.
//
// console_probe REPORT_FILE PROGRAM [ARGUMENT...]

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string modesNow() {
  DWORD input = 0;
  DWORD output = 0;
  (void)::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &input);
  (void)::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &output);
  char text[96];
  std::snprintf(text, sizeof text, "input %lu output %lu codepage %u",
                static_cast<unsigned long>(input), static_cast<unsigned long>(output),
                ::GetConsoleOutputCP());
  return text;
}

// The break reaches every program on the console: the probe waits for
// its program's end all the same. A handler, unlike ignoring the break,
// is not passed on to the program started.
BOOL WINAPI outlastTheBreak(DWORD /*event*/) {
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    return 2;
  }
  (void)::SetConsoleCtrlHandler(outlastTheBreak, TRUE);
  (void)::SetConsoleOutputCP(850);
  const std::string before = modesNow();
  std::wstring command;
  for (int index = 2; index < argc; ++index) {
    command += L"\"" + std::wstring(argv[index]) + L"\" ";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process) == 0) {
    return 3;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  const std::string after = modesNow();
  if (FILE* report = ::_wfopen(argv[1], L"wb")) {
    std::fprintf(report, "%s\n%s\n", before.c_str(), after.c_str());
    std::fclose(report);
  }
  return static_cast<int>(status);
}
