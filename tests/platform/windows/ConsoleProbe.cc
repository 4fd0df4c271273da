// Starts a program on this console and tells whether it put the console
// back: the input mode, the output mode and the output code page before
// and after it, written to the file named first, one line each. The code
// page is set to 850 first, so that a program that leaves 437 behind is
// seen. Ends with the program's own exit code.
//
// With --resize-after MS, the probe also resizes the console's window
// while the program runs: MS milliseconds after the start it makes the
// window 40 x 10, fills every cell of the screen buffer with 'X' (cells a
// console loses or moves when its window changes), and after another
// second gives the window its size back. After the program's end it
// writes below the two lines of modes whether the program still ran when
// the window had its size back ("resized while running"), then the 25
// rows of the window, so that
// what the program left on the console is read from the console itself
// rather than from the terminal that shows it.
//
// console_probe REPORT_FILE [--resize-after MS] PROGRAM [ARGUMENT...]

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr SHORT SmallColumns = 40;
constexpr SHORT SmallRows = 10;
constexpr DWORD SmallForMs = 1000;
constexpr SHORT ReportedRows = 25;

std::string modesNow() {
  DWORD input = 0;
  DWORD output = 0;
  (void)::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &input);
  (void)::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &output);
  char text[96];
  (void)std::snprintf(text, sizeof text, "input %lu output %lu codepage %u",
                      static_cast<unsigned long>(input), static_cast<unsigned long>(output),
                      ::GetConsoleOutputCP());
  return text;
}

CONSOLE_SCREEN_BUFFER_INFO screenInfo(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  (void)::GetConsoleScreenBufferInfo(screen, &info);
  return info;
}

// Makes the window small, spoils every cell, and gives the window its
// size back.
void resizeWindowMeanwhile(HANDLE screen) {
  const SMALL_RECT whole = screenInfo(screen).srWindow;
  const SMALL_RECT small{whole.Left, whole.Top, static_cast<SHORT>(whole.Left + SmallColumns - 1),
                         static_cast<SHORT>(whole.Top + SmallRows - 1)};
  (void)::SetConsoleWindowInfo(screen, TRUE, &small);
  const COORD size = screenInfo(screen).dwSize;
  DWORD written = 0;
  (void)::FillConsoleOutputCharacterW(screen, L'X', static_cast<DWORD>(size.X) * size.Y,
                                      COORD{0, 0}, &written);
  ::Sleep(SmallForMs);
  (void)::SetConsoleWindowInfo(screen, TRUE, &whole);
}

// The window's rows as text, each character outside ASCII as '?'.
std::string windowRows(HANDLE screen) {
  const SMALL_RECT window = screenInfo(screen).srWindow;
  const DWORD columns = static_cast<DWORD>(window.Right - window.Left) + 1;
  std::string rows;
  for (SHORT row = 0; row < ReportedRows; ++row) {
    std::wstring text(columns, L' ');
    DWORD got = 0;
    (void)::ReadConsoleOutputCharacterW(screen, text.data(), columns,
                                        COORD{window.Left, static_cast<SHORT>(window.Top + row)},
                                        &got);
    for (DWORD index = 0; index < got; ++index) {
      rows += text[index] < 0x80 ? static_cast<char>(text[index]) : '?';
    }
    rows += '\n';
  }
  return rows;
}

// The break reaches every program on the console: the probe waits for
// its program's end all the same. A handler, unlike ignoring the break,
// is not passed on to the program started.
BOOL WINAPI outlastTheBreak(DWORD /*event*/) {
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int first = 2;
  DWORD resizeAfterMs = 0;
  if (argc > 3 && std::wcscmp(argv[2], L"--resize-after") == 0) {
    resizeAfterMs = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
    first = 4;
  }
  if (argc <= first) {
    return 2;
  }
  (void)::SetConsoleCtrlHandler(outlastTheBreak, TRUE);
  (void)::SetConsoleOutputCP(850);
  const std::string before = modesNow();
  std::wstring command;
  for (int index = first; index < argc; ++index) {
    command += L"\"" + std::wstring(argv[index]) + L"\" ";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process) == 0) {
    return 3;
  }
  const HANDLE screen = ::GetStdHandle(STD_OUTPUT_HANDLE);
  bool resizedWhileRunning = false;
  if (resizeAfterMs != 0 &&
      ::WaitForSingleObject(process.hProcess, resizeAfterMs) == WAIT_TIMEOUT) {
    resizeWindowMeanwhile(screen);
    resizedWhileRunning = ::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  const std::string after = modesNow();
  if (FILE* report = ::_wfopen(argv[1], L"wb")) {
    (void)std::fprintf(report, "%s\n%s\n", before.c_str(), after.c_str());
    if (resizeAfterMs != 0) {
      (void)std::fputs(
          resizedWhileRunning ? "resized while running\n" : "ended before the resize\n", report);
      (void)std::fputs(windowRows(screen).c_str(), report);
    }
    (void)std::fclose(report);
  }
  return static_cast<int>(status);
}
