#pragma once
// Kernel objects behind HANDLE values, shared by every area of winapi.
//
// Each area derives its objects (events, processes, files, tokens, snapshots...) from
// KernelObject and hands them out with InsertHandle. Waitable objects keep their signalled
// state under WaitLock() and call NotifyWaiters() after changing it; the waits in synchapi
// sleep on one condition variable, or one of them in the socket watcher's poll (see
// SocketWatcher.h), so nothing busy-polls.
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace winapi {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waitable objects return true; the others make a wait fail with ERROR_INVALID_HANDLE.
  virtual bool IsWaitable() const { return false; }
  // Called with WaitLock() held.
  virtual bool IsSignaled() const { return false; }
  // Called with WaitLock() held when a wait is satisfied by this object (auto-reset events
  // reset here, mutexes pass to the waiting thread).
  virtual void OnWaitSatisfied() {}
  // Called with WaitLock() held just before OnWaitSatisfied: true for a mutex whose owner
  // ended without releasing it, so that the wait reports WAIT_ABANDONED.
  virtual bool WasAbandoned() const { return false; }
  // Called without WaitLock() by every wait on the object as it begins and as it ends; an
  // object whose state is brought up to date on demand (a socket event) does that here, and
  // one whose state changes outside this process (another process) starts watching it.
  virtual void BeginWait() {}
  virtual void EndWait() {}
  // Brings a deferred state up to date (a socket's readiness); called without any lock.
  virtual void Refresh() {}
};

std::mutex& WaitLock();
std::condition_variable& WaitCondition();
// Wakes every wait so that it re-evaluates its objects. Call after a state change.
void NotifyWaiters();

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Removes the handle; the object lives on while other handles or holders keep it.
bool RemoveHandle(HANDLE handle);

}  // namespace winapi
