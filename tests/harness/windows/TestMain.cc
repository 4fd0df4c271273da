// The main function of the Windows test programs: GoogleTest's own, then
// every other thread of the process ended and waited for before the
// process ends.
//
// GoogleTest keeps each thread's values on Windows with a watcher thread
// of its own, started at the first test and blocked to the end in a wait
// for the tested thread's end; some tests leave threads of their own
// waiting too. Ending the process ends those threads while it tears the
// process down, and Wine's 32-bit ntdll (8.0) now and then faults there:
// the ended thread's handler takes SIGSEGV and the program that passed
// every test dies with status 139. Ended one at a time beforehand, each
// thread is gone before the process's end begins; the end then does no
// more than it would have done to them itself.

#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <windows.h>

#include <vector>

namespace {

// The identifiers of this process's threads but the calling one.
std::vector<DWORD> otherThreads() {
  std::vector<DWORD> threads;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return threads;
  }
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more != 0;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId() &&
        entry.th32ThreadID != ::GetCurrentThreadId()) {
      threads.push_back(entry.th32ThreadID);
    }
  }
  ::CloseHandle(snapshot);
  return threads;
}

// Ends each of the other threads and waits until it has ended. A thread
// that cannot be opened has ended already or is left to the process's end.
void endOtherThreads() {
  for (const DWORD id : otherThreads()) {
    const HANDLE thread = ::OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (thread == nullptr) {
      continue;
    }
    if (::TerminateThread(thread, 0) != 0) {
      (void)::WaitForSingleObject(thread, INFINITE);
    }
    ::CloseHandle(thread);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  endOtherThreads();
  return status;
}
