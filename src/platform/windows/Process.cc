#include "platform/Process.h"

#include <windows.h>

#include <csignal>
#include <initializer_list>

#include "platform/windows/Console.h"
#include "platform/windows/ControlHandler.h"

namespace ages::platform {

// Closing the console window, logging off and shutting down are a break
// as a hang-up is elsewhere: the run closes its files properly. Windows
// ends the process once the handler returns from one of those three, so
// the handler waits for the run to end the process itself (Windows gives
// it a few seconds, then ends it).
BOOL WINAPI handleConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      noteBreak(SIGINT);
      endBlockedWriteAfterBreak();
      return TRUE;
    case CTRL_BREAK_EVENT:
      noteBreak(SIGBREAK);
      endBlockedWriteAfterBreak();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      noteBreak(SIGTERM);
      endBlockedWriteAfterBreak();
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

namespace {

bool isMissing(HANDLE handle) {
  return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

}  // namespace

void reserveStandardStreams() {
  // A program started without a stream (a service, a scheduler's task
  // without a console) gets the null device there, so nothing the run
  // writes to a standard stream lands in a file it opened.
  for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (!isMissing(::GetStdHandle(stream))) {
      continue;
    }
    const HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null != INVALID_HANDLE_VALUE) {
      ::SetStdHandle(stream, null);
    }
  }
}

void installSignalHandlers() {
  // A process started with Ctrl+C ignored (a new process group, or a
  // parent that ignores it) keeps ignoring it: Windows does not pass it on.
  noteWritingThread();
  (void)::SetConsoleCtrlHandler(handleConsoleControl, TRUE);
}

void endProcess(int status) {
  ::ExitProcess(static_cast<UINT>(status));
}

void endBySignal(int /*signal*/) {
  // The status Windows gives a program that Ctrl+C ends, whichever of the
  // break events came: a batch file or a scheduler sees an interrupted run.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace ages::platform
