#include "platform/windows/Console.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <deque>
#include <limits>
#include <string>
#include <utility>

#include "platform/System.h"
#include "platform/windows/ClassicConsole.h"
#include "platform/windows/KeyBytes.h"
#include "platform/windows/WindowsErrors.h"

namespace ages::platform {

namespace {

// How often a wait for keys looks at the break request.
constexpr DWORD KeyWaitSliceMs = 50;
constexpr std::size_t InputRecordsAtOnce = 16;
constexpr char Escape = '\x1b';

// The board's characters are CP437 bytes, whatever the console's own code
// page is.
constexpr UINT Cp437 = 437;

std::atomic<int> breakRequests{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from the console's control thread");
std::atomic<ULONGLONG> firstBreakTick{0};
std::atomic<unsigned> events{0};

// The console input's mode from before the run changed it; valid while
// savedInput is set. The key input's own saved mode is apart, so the
// prompt's end gives back the echo's mode and not the one from before.
std::atomic<bool> savedInput{false};
DWORD inputModeBefore = 0;
std::atomic<bool> keyInputOn{false};
DWORD modeBeforeKeys = 0;
std::deque<char> pendingKeyBytes;

// The console output's mode and code page from before; valid while
// savedOutput is set.
std::atomic<bool> savedOutput{false};
DWORD outputModeBefore = 0;
UINT outputCodePageBefore = 0;

// The screen's bytes go through the console's own calls (ClassicConsole.h)
// rather than its processing of sequences.
std::atomic<bool> classicOutput{false};

// How often the console window's size is looked at while the run paints
// the console: Windows tells no resize of the window itself, only one of
// the screen buffer, and only to a program reading the console's input.
constexpr DWORD WindowLookEveryMs = 100;
// How long the end waits for the watch to end; it ends within one look.
constexpr DWORD WindowWatchEndMs = 1000;
// The watch's thread, while it runs, and the event that ends it.
std::atomic<HANDLE> windowWatcher{nullptr};
HANDLE windowWatchStop = nullptr;
// The start of a control sequence that the last write to the console
// ended inside: it goes out with the rest of it.
std::string heldSequence;

// The thread that writes to the streams, and whether a write is under way
// with its wait after a break.
HANDLE writingThread = nullptr;
std::atomic<bool> writing{false};
std::atomic<long long> writingWaitMs{0};

HANDLE openScreenBuffer() {
  return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Wine's console (8.0) loses a sequence once some kilobytes have gone
// through its processing of sequences, and shows the sequence's tail as
// text ("9H70" of ESC [ 12 ; 49 H 70); its classic calls show every cell
// right.
bool sequencesAreLost() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

HANDLE consoleInput() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  return isConsoleHandle(input) ? input : nullptr;
}

// The milliseconds left of the wait after the first break; the whole wait
// when no break has come.
long long msLeftAfterBreak(long long waitMs) {
  const ULONGLONG since = firstBreakTick.load();
  if (since == 0) {
    return waitMs;
  }
  const auto passed = static_cast<long long>(::GetTickCount64() - since);
  return waitMs - passed;
}

// The console window's size as width << 16 | height; 0 when the console
// does not answer.
std::uint32_t windowSizeOf(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(console, &info) == 0) {
    return 0;
  }
  const auto width = static_cast<std::uint32_t>(info.srWindow.Right - info.srWindow.Left + 1);
  const auto height = static_cast<std::uint32_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
  return (width << 16U) | (height & 0xFFFFU);
}

// Records a change of the window's size as a terminal event, whether or
// not the run writes meanwhile: a window made smaller hides the cells the
// run would change, so a write need not come before it grows again. Ends
// when the stop is set.
DWORD WINAPI watchWindowSize(void* screen) {
  const auto console = static_cast<HANDLE>(screen);
  std::uint32_t seen = windowSizeOf(console);
  while (::WaitForSingleObject(windowWatchStop, WindowLookEveryMs) == WAIT_TIMEOUT) {
    const std::uint32_t now = windowSizeOf(console);
    if (now != 0 && now != seen) {
      events.fetch_or(TerminalResized);
      seen = now;
    }
  }
  ::CloseHandle(console);
  return 0;
}

// Starts the watch of the window's size on a screen buffer of its own.
void startWindowWatch() {
  windowWatchStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE screen = openScreenBuffer();
  if (windowWatchStop == nullptr || screen == INVALID_HANDLE_VALUE) {
    return;
  }
  windowWatcher = ::CreateThread(nullptr, 0, watchWindowSize, screen, 0, nullptr);
  if (windowWatcher == nullptr) {
    ::CloseHandle(screen);
  }
}

// Ends the watch and waits for its thread, so that no thread of the run
// is left to be ended with the process.
void endWindowWatch() {
  const HANDLE watcher = windowWatcher.exchange(nullptr);
  if (watcher == nullptr) {
    return;
  }
  (void)::SetEvent(windowWatchStop);
  (void)::WaitForSingleObject(watcher, WindowWatchEndMs);
  ::CloseHandle(watcher);
}

// Where an unfinished control sequence starts at the end of the bytes, or
// npos when they end outside one. A sequence is ESC, then for "ESC [" its
// parameters up to a final byte from '@' to '~'.
std::size_t unfinishedSequenceAt(std::string_view bytes) {
  const std::size_t escape = bytes.rfind(Escape);
  if (escape == std::string_view::npos) {
    return escape;
  }
  const std::string_view rest = bytes.substr(escape + 1);
  if (rest.empty()) {
    return escape;
  }
  if (rest.front() != '[') {
    return std::string_view::npos;
  }
  const bool finished =
      std::any_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '@' && c <= '~'; });
  return finished ? std::string_view::npos : escape;
}

// One WriteFile, ended by the control handler's thread when a break's wait
// is over. False with the error set when it failed.
bool writeOnce(HANDLE stream, const char* bytes, DWORD size, DWORD& stored,
               std::chrono::milliseconds waitAfterBreak) {
  writingWaitMs.store(waitAfterBreak.count());
  writing.store(true);
  const BOOL written = ::WriteFile(stream, bytes, size, &stored, nullptr);
  const DWORD error = ::GetLastError();
  writing.store(false);
  ::SetLastError(error);
  return written != 0;
}

TransferResult writeBytes(HANDLE stream, std::string_view bytes,
                          std::chrono::milliseconds waitAfterBreak) {
  TransferResult result;
  while (result.count < bytes.size()) {
    if (breakRequests.load() != 0 && msLeftAfterBreak(waitAfterBreak.count()) <= 0) {
      result.endedByBreak = true;
      break;
    }
    const auto chunk = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - result.count, std::numeric_limits<DWORD>::max()));
    DWORD stored = 0;
    if (!writeOnce(stream, bytes.data() + result.count, chunk, stored, waitAfterBreak)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_OPERATION_ABORTED && breakRequests.load() != 0) {
        result.endedByBreak = true;
        break;
      }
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

// To the console: what the last write held back goes first, and a
// sequence this one ends inside is held back for the next.
TransferResult writeToConsole(HANDLE console, std::string_view bytes,
                              std::chrono::milliseconds waitAfterBreak) {
  const std::size_t carried = heldSequence.size();
  std::string whole = std::exchange(heldSequence, {});
  whole.append(bytes);
  const std::size_t unfinished = unfinishedSequenceAt(whole);
  if (unfinished != std::string::npos) {
    heldSequence = whole.substr(unfinished);
    whole.resize(unfinished);
  }
  TransferResult result;
  if (classicOutput.load()) {
    if (showThroughConsoleCalls(console, whole)) {
      result.count = whole.size();
    } else {
      const DWORD error = ::GetLastError();
      result.errorCode = static_cast<int>(error);
      result.fault = faultFromWindowsError(error);
    }
  } else {
    result = writeBytes(console, whole, waitAfterBreak);
  }
  if (result.count == whole.size()) {
    result.count = bytes.size();  // the bytes held back count as taken
    return result;
  }
  heldSequence.clear();
  result.count = result.count > carried ? result.count - carried : 0;
  return result;
}

// Takes the input records waiting at the console into the key bytes; a
// resize among them is an event. False when the input fails.
bool takeInputRecords(HANDLE input) {
  INPUT_RECORD records[InputRecordsAtOnce]{};
  DWORD got = 0;
  if (::ReadConsoleInputW(input, records, static_cast<DWORD>(InputRecordsAtOnce), &got) == 0) {
    return false;
  }
  for (DWORD index = 0; index < got; ++index) {
    const INPUT_RECORD& record = records[index];
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      events.fetch_or(TerminalResized);
      continue;
    }
    if (record.EventType != KEY_EVENT) {
      continue;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const std::string bytes = bytesOfConsoleKey({.down = key.bKeyDown != 0,
                                                 .repeatCount = key.wRepeatCount,
                                                 .virtualKey = key.wVirtualKeyCode,
                                                 .character = key.uChar.UnicodeChar,
                                                 .controlKeys = key.dwControlKeyState});
    pendingKeyBytes.insert(pendingKeyBytes.end(), bytes.begin(), bytes.end());
  }
  return true;
}

std::size_t handOverKeyBytes(std::span<char> buffer) {
  const std::size_t count = std::min(buffer.size(), pendingKeyBytes.size());
  std::copy_n(pendingKeyBytes.begin(), count, buffer.begin());
  pendingKeyBytes.erase(pendingKeyBytes.begin(),
                        pendingKeyBytes.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

}  // namespace

bool isConsoleHandle(NativeHandle handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(handle, &mode) != 0;
}

namespace {

// The handles whose answer is remembered: standard output, standard error
// and the console's screen buffer are all a run writes to.
struct KnownHandle {
  NativeHandle handle = nullptr;
  bool console = false;
};
std::array<KnownHandle, 4> knownHandles{};

}  // namespace

bool isConsoleStream(NativeHandle handle) {
  for (const KnownHandle& known : knownHandles) {
    if (known.handle != nullptr && known.handle == handle) {
      return known.console;
    }
  }
  const bool console = isConsoleHandle(handle);
  for (KnownHandle& known : knownHandles) {
    if (known.handle == nullptr) {
      known = {handle, console};
      break;
    }
  }
  return console;
}

void forgetConsoleHandle(NativeHandle handle) noexcept {
  for (KnownHandle& known : knownHandles) {
    if (known.handle == handle) {
      known = {};
    }
  }
}

std::optional<TerminalSize> consoleWindowSize(NativeHandle handle) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == nullptr || ::GetConsoleScreenBufferInfo(handle, &info) == 0) {
    return std::nullopt;
  }
  return TerminalSize{.rows = info.srWindow.Bottom - info.srWindow.Top + 1,
                      .columns = info.srWindow.Right - info.srWindow.Left + 1};
}

bool consoleTakesUtf8() {
  return ::GetConsoleOutputCP() == CP_UTF8;
}

bool standardInputIsConsole() {
  return isConsoleHandle(::GetStdHandle(STD_INPUT_HANDLE));
}

bool standardOutputIsConsole() {
  return isConsoleHandle(::GetStdHandle(STD_OUTPUT_HANDLE));
}

NativeHandle standardOutputHandle() {
  return ::GetStdHandle(STD_OUTPUT_HANDLE);
}

NativeHandle standardErrorHandle() {
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

NativeHandle openConsoleOutput() {
  const HANDLE console = openScreenBuffer();
  return console == INVALID_HANDLE_VALUE ? nullptr : console;
}

std::atomic<int>& breakRequestsOfProcess() noexcept {
  return breakRequests;
}

void noteBreak(int request) noexcept {
  ULONGLONG none = 0;
  (void)firstBreakTick.compare_exchange_strong(none, ::GetTickCount64());
  breakRequests.store(request);
}

void endBlockedWriteAfterBreak() noexcept {
  // The handler's own thread waits out the write's time after the break,
  // then ends the write if it still blocks.
  while (writing.load() && msLeftAfterBreak(writingWaitMs.load()) > 0) {
    ::Sleep(5);
  }
  if (writing.load() && writingThread != nullptr) {
    (void)::CancelSynchronousIo(writingThread);
  }
}

void noteWritingThread() {
  if (writingThread != nullptr) {
    return;
  }
  HANDLE thread = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread,
                        THREAD_TERMINATE, FALSE, 0) != 0) {
    writingThread = thread;
  }
}

TransferResult writeToStream(NativeHandle stream, std::string_view bytes,
                             std::chrono::milliseconds waitAfterBreak) {
  if (isConsoleStream(stream)) {
    return writeToConsole(stream, bytes, waitAfterBreak);
  }
  return writeBytes(stream, bytes, waitAfterBreak);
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
    // mode; the console's own calls then carry out the screen's sequences.
    const bool sequences = !sequencesAreLost() &&
                           ::SetConsoleMode(screen, mode | ENABLE_PROCESSED_OUTPUT |
                                                        ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    classicOutput.store(!sequences);
    startWindowWatch();
  }
  ::CloseHandle(screen);
}

void restoreConsole() {
  endWindowWatch();
  const HANDLE input = consoleInput();
  if (input != nullptr && keyInputOn.load()) {
    (void)::SetConsoleMode(input, modeBeforeKeys);
  }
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

std::atomic<unsigned>& consoleEvents() noexcept {
  return events;
}

bool startConsoleKeyInput(bool breakIsAKey) {
  const HANDLE input = consoleInput();
  if (input == nullptr || keyInputOn.load()) {
    return input != nullptr;
  }
  DWORD mode = 0;
  if (::GetConsoleMode(input, &mode) == 0) {
    return false;
  }
  modeBeforeKeys = mode;
  keyInputOn.store(true);
  auto keysMode = (mode | static_cast<DWORD>(ENABLE_WINDOW_INPUT)) &
                  ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
  if (breakIsAKey) {
    keysMode &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
  }
  (void)::SetConsoleMode(input, keysMode);
  (void)::FlushConsoleInputBuffer(input);
  pendingKeyBytes.clear();
  return true;
}

TypedBytes readConsoleKeyBytes(std::span<char> buffer, std::chrono::milliseconds wait) {
  const HANDLE input = consoleInput();
  if (input == nullptr) {
    return {.outcome = TypedBytes::InputGone};
  }
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  while (pendingKeyBytes.empty()) {
    if (breakRequests.load() != 0) {
      return {.outcome = TypedBytes::Interrupted};
    }
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) {
      return {.outcome = TypedBytes::NothingInTime};
    }
    const auto slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, KeyWaitSliceMs));
    const DWORD waited = ::WaitForSingleObject(input, slice);
    if (waited == WAIT_FAILED || (waited == WAIT_OBJECT_0 && !takeInputRecords(input))) {
      return {.outcome = TypedBytes::InputGone};
    }
  }
  return {.count = handOverKeyBytes(buffer), .outcome = TypedBytes::Arrived};
}

void endConsoleKeyInput() {
  const HANDLE input = consoleInput();
  if (input != nullptr && keyInputOn.exchange(false)) {
    (void)::SetConsoleMode(input, modeBeforeKeys);
  }
  pendingKeyBytes.clear();
}

}  // namespace ages::platform
