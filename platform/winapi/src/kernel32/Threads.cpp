// Threads: CreateThread runs the routine on a thread of its own; the thread's handle is a
// waitable object that becomes signalled when the routine returns.
#include <windows.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "shared/KernelObject.h"

namespace winapi {
namespace {

class ThreadObject : public KernelObject {
 public:
  // A suspended thread starts with a count of 1 and runs nothing until ResumeThread brings the
  // count to 0.
  explicit ThreadObject(bool suspended) : suspendCount_(suspended ? 1 : 0) {}

  bool IsWaitable() const override { return true; }
  bool IsSignaled() const override { return finished_; }  // WaitLock() held

  // The exit code and finished_ change in one hold of WaitLock(), so a waiter that sees the thread
  // finished also sees its code. Waiters are notified after the lock is released.
  void Finish(DWORD exitCode) {
    {
      std::lock_guard<std::mutex> hold(WaitLock());
      exitCode_ = exitCode;
      finished_ = true;
    }
    NotifyWaitersOf(this);
  }

  // Returns STILL_ACTIVE until Finish has run.
  DWORD ExitCode() {
    std::lock_guard<std::mutex> hold(WaitLock());
    return finished_ ? exitCode_ : STILL_ACTIVE;
  }

  // Blocks the new thread while it is suspended.
  void WaitUntilResumed() {
    std::unique_lock<std::mutex> hold(resumeLock_);
    resumed_.wait(hold, [this] { return suspendCount_ == 0; });
  }

  // The previous suspend count.
  DWORD Resume() {
    std::lock_guard<std::mutex> hold(resumeLock_);
    DWORD previous = suspendCount_;
    // Resuming a thread that is not suspended returns 0 and changes nothing. The new thread is
    // released only when the count reaches 0.
    if (suspendCount_ > 0 && --suspendCount_ == 0) resumed_.notify_all();
    return previous;
  }

 private:
  bool finished_ = false;  // guarded by WaitLock()
  DWORD exitCode_ = 0;
  std::mutex resumeLock_;
  std::condition_variable resumed_;
  DWORD suspendCount_;
};

}  // namespace
}  // namespace winapi

using winapi::ThreadObject;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The new thread first reports its kernel thread id through the promise, then blocks while
  // suspended, then runs the routine and keeps its return value as the exit code. The lambda's
  // copy of the shared_ptr keeps the object alive after the handle is closed.
  auto thread = std::make_shared<ThreadObject>((dwCreationFlags & CREATE_SUSPENDED) != 0);
  std::promise<DWORD> started;
  std::future<DWORD> threadId = started.get_future();
  try {
    std::thread([thread, lpStartAddress, lpParameter, started = std::move(started)]() mutable {
      started.set_value(static_cast<DWORD>(::syscall(SYS_gettid)));
      thread->WaitUntilResumed();
      thread->Finish(lpStartAddress(lpParameter));
    }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Blocks until the new thread has reported its id, so a suspended thread also has its id filled
  // in before the handle is returned.
  DWORD id = threadId.get();
  if (lpThreadId) *lpThreadId = id;
  SetLastError(ERROR_SUCCESS);
  return winapi::InsertHandle(thread);
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  auto thread = winapi::LookupHandleAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return thread->Resume();
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = winapi::LookupHandleAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = thread->ExitCode();
  return TRUE;
}
