// The main function of the Windows test programs: GoogleTest's tests run on
// a thread of their own, and the process ends once the threads they leave
// have ended by themselves.
//
// GoogleTest keeps each thread's values on Windows with a watcher thread
// of its own, started at the first test and blocked in a wait for the end
// of the thread that runs the tests. A thread ended from outside while it
// waits in Wine, by the process's end or by TerminateThread, takes Wine's
// signal for it, and Wine's 32-bit ntdll (8.0) now and then faults in that
// signal's handler: the program that passed every test dies with status
// 139. With the tests on their own thread, that thread's end is what the
// watcher waits for: it wakes, drops the thread's values and returns, and
// the process ends with its main thread alone.

// tlhelp32.h uses the types of windows.h.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <gtest/gtest.h>

#include <vector>

namespace {

// How long the end waits for the threads that the tests leave. The
// watcher returns at once; a thread that a test left blocked for good is
// left to the process's end after this.
constexpr DWORD LeftThreadsWaitMs = 2000;

struct TestRun {
  int argc;
  char** argv;
  int status;
};

DWORD WINAPI runTests(void* parameter) {
  auto& run = *static_cast<TestRun*>(parameter);
  testing::InitGoogleTest(&run.argc, run.argv);
  run.status = RUN_ALL_TESTS();
  return 0;
}

// Handles that can be waited on of this process's threads but the calling
// one; the caller closes them.
std::vector<HANDLE> otherThreads() {
  std::vector<HANDLE> threads;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return threads;
  }
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more != 0;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != ::GetCurrentProcessId() ||
        entry.th32ThreadID == ::GetCurrentThreadId()) {
      continue;
    }
    const HANDLE thread = ::OpenThread(SYNCHRONIZE, FALSE, entry.th32ThreadID);
    if (thread != nullptr) {
      threads.push_back(thread);
    }
  }
  ::CloseHandle(snapshot);
  return threads;
}

// Waits, up to the bound, until every other thread has ended.
void waitForOtherThreads() {
  const ULONGLONG start = ::GetTickCount64();
  for (const HANDLE thread : otherThreads()) {
    const ULONGLONG waited = ::GetTickCount64() - start;
    const DWORD left =
        waited < LeftThreadsWaitMs ? LeftThreadsWaitMs - static_cast<DWORD>(waited) : 0;
    (void)::WaitForSingleObject(thread, left);
    ::CloseHandle(thread);
  }
}

}  // namespace

int main(int argc, char** argv) {
  TestRun run{argc, argv, 1};
  const HANDLE tests = ::CreateThread(nullptr, 0, runTests, &run, 0, nullptr);
  if (tests == nullptr) {
    (void)runTests(&run);
    return run.status;
  }
  (void)::WaitForSingleObject(tests, INFINITE);
  ::CloseHandle(tests);
  waitForOtherThreads();
  return run.status;
}
