#include "platform/windows/Console.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/windows/WindowsErrors.h"

namespace ages::platform {

namespace {

// How often the key prompt looks at the break request while no key comes.
constexpr DWORD KeyWaitSliceMs = 50;

// The console input's mode from before the run changed it; valid while
// savedInput is set.
std::atomic<bool> savedInput{false};
DWORD inputModeBefore = 0;
// The console output's mode and code page from before; valid while
// savedOutput is set.
std::atomic<bool> savedOutput{false};
DWORD outputModeBefore = 0;
UINT outputCodePageBefore = 0;

// The board's characters are CP437 bytes, whatever the console's own code
// page is.
constexpr UINT Cp437 = 437;

// The console's active screen buffer, for its mode: the same buffer
// whichever handle the run writes it through.
HANDLE openScreenBuffer() {
  return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(handle, &mode) != 0;
}

HANDLE consoleInput() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  return isConsole(input) ? input : nullptr;
}

// The keys that only change another key: no answer to the prompt.
bool isModifierKey(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// Reads the console's input until a key goes down or a break is pending.
void waitForKeyDown(HANDLE input, const std::atomic<int>& breakRequests) {
  for (;;) {
    if (breakRequests.load(std::memory_order_relaxed) != 0) {
      return;
    }
    const DWORD waited = ::WaitForSingleObject(input, KeyWaitSliceMs);
    if (waited == WAIT_TIMEOUT) {
      continue;
    }
    if (waited != WAIT_OBJECT_0) {
      return;
    }
    INPUT_RECORD record{};
    DWORD got = 0;
    if (::ReadConsoleInputW(input, &record, 1, &got) == 0) {
      return;
    }
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0 &&
        !isModifierKey(record.Event.KeyEvent.wVirtualKeyCode)) {
      return;
    }
  }
}

}  // namespace

bool standardInputIsConsole() {
  return isConsole(::GetStdHandle(STD_INPUT_HANDLE));
}

bool standardOutputIsConsole() {
  return isConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
}

NativeHandle standardOutputHandle() {
  return ::GetStdHandle(STD_OUTPUT_HANDLE);
}

NativeHandle standardErrorHandle() {
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

NativeHandle openConsoleOutput() {
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return console == INVALID_HANDLE_VALUE ? nullptr : console;
}

TransferResult writeToStream(NativeHandle stream, std::string_view bytes) {
  TransferResult result;
  while (result.count < bytes.size()) {
    const auto chunk = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - result.count, std::numeric_limits<DWORD>::max()));
    DWORD stored = 0;
    if (::WriteFile(stream, bytes.data() + result.count, chunk, &stored, nullptr) == 0) {
      const DWORD error = ::GetLastError();
      result.errorCode = static_cast<int>(error);
      result.fault = faultFromWindowsError(error);
      break;
    }
    if (stored == 0) {
      result.fault = IoFault::NoSpace;
      break;
    }
    result.count += stored;
  }
  return result;
}

void turnConsoleEchoOff() {
  const HANDLE input = consoleInput();
  if (input == nullptr || savedInput.load()) {
    return;
  }
  DWORD mode = 0;
  if (::GetConsoleMode(input, &mode) == 0) {
    return;
  }
  inputModeBefore = mode;
  savedInput.store(true);
  // The echo goes only with the line editing that it belongs to; Ctrl+C
  // stays a break (ENABLE_PROCESSED_INPUT is kept).
  (void)::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
}

void prepareConsoleOutput() {
  if (savedOutput.load()) {
    return;
  }
  const HANDLE screen = openScreenBuffer();
  if (screen == INVALID_HANDLE_VALUE) {
    return;
  }
  DWORD mode = 0;
  if (::GetConsoleMode(screen, &mode) != 0) {
    outputModeBefore = mode;
    outputCodePageBefore = ::GetConsoleOutputCP();
    savedOutput.store(true);
    (void)::SetConsoleOutputCP(Cp437);
    // A console without the sequences (before Windows 10) refuses the
    // mode; the screen's sequences then show as they are.
    (void)::SetConsoleMode(screen,
                           mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  ::CloseHandle(screen);
}

void restoreConsole() {
  const HANDLE input = consoleInput();
  if (input != nullptr && savedInput.load()) {
    (void)::SetConsoleMode(input, inputModeBefore);
  }
  if (!savedOutput.load()) {
    return;
  }
  (void)::SetConsoleOutputCP(outputCodePageBefore);
  const HANDLE screen = openScreenBuffer();
  if (screen != INVALID_HANDLE_VALUE) {
    (void)::SetConsoleMode(screen, outputModeBefore);
    ::CloseHandle(screen);
  }
}

void discardKeysAndWaitForKey(const std::atomic<int>& breakRequests) {
  const HANDLE input = consoleInput();
  if (input == nullptr) {
    return;
  }
  DWORD before = 0;
  const bool known = ::GetConsoleMode(input, &before) != 0;
  if (known) {
    (void)::SetConsoleMode(input,
                           before & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
  }
  (void)::FlushConsoleInputBuffer(input);
  waitForKeyDown(input, breakRequests);
  if (known) {
    (void)::SetConsoleMode(input, before);
  }
}

}  // namespace ages::platform
