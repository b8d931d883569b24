#pragma once
// Kernel objects behind HANDLE values, shared by every area of winapi.
//
// Each area derives its objects (events, processes, files, tokens, snapshots...) from
// KernelObject and hands them out with InsertHandle. Waitable objects keep their signalled
// state under WaitLock() and call NotifyWaitersOf() (or NotifyWaiters()) after changing it;
// each wait in synchapi sleeps on a condition variable of its own, or one of them in the
// socket watcher's poll (see shared/SocketPolling.h), so nothing busy-polls and a change wakes
// only the waits on the changed object.
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace winapi {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waitable objects return true; the others make a wait fail with ERROR_INVALID_HANDLE.
  virtual bool IsWaitable() const { return false; }
  // Called with WaitLock() held.
  virtual bool IsSignaled() const { return false; }
  // Called with WaitLock() held when a wait is satisfied by this object (auto-reset events
  // reset here, mutexes pass to the waiting thread). False when an object shared with other
  // processes was taken by one of them since IsSignaled: the wait goes on.
  virtual bool OnWaitSatisfied() { return true; }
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
  // Brings a deferred state up to date as it stands now, without the shortcuts that a
  // beginning wait may take; called without any lock.
  virtual void Settle() { Refresh(); }
  // Called with WaitLock() held: true when sockets signal the object. Only a wait on such an
  // object polls the sockets; the others need no report and would only hand it on.
  virtual bool FollowsSockets() const { return false; }
};

std::mutex& WaitLock();
// Wakes every wait so that it re-evaluates its objects. Call after a state change, without
// WaitLock().
void NotifyWaiters();
// Wakes the waits on object. Call after a change of its state, without WaitLock().
void NotifyWaitersOf(const KernelObject* object);
// The same in the critical section that changed the state, with WaitLock() held; true when
// the socket poller waits on object and must be interrupted (InterruptSocketPoller) once
// WaitLock() is released.
bool WakeWaitersOfLocked(const KernelObject* object);

// A wait that sleeps, on wake or (polls) in the socket watcher's poll; listed, with WaitLock()
// held, from its first sleep until it returns.
struct SleepingWait {
  const std::shared_ptr<KernelObject>* objects = nullptr;
  size_t count = 0;
  bool polls = false;  // changed with WaitLock() held
  std::condition_variable wake;
};
// With WaitLock() held.
void ListSleepingWait(SleepingWait* wait);
void UnlistSleepingWait(SleepingWait* wait);
// With WaitLock() held: wakes the sleeping waits on objects that sockets signal, so that one
// of them takes the poller's place.
void WakeSocketWaits();

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// The object if it is a T, else null. A handle mostly names an object of exactly the type
// asked for, which its type tells without a search of its bases.
template <class T>
T* KernelObjectAs(KernelObject* object) {
  if (object == nullptr) return nullptr;
  if (typeid(*object) == typeid(T)) return static_cast<T*>(object);
  return dynamic_cast<T*>(object);
}
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  std::shared_ptr<KernelObject> object = LookupHandle(handle);
  T* typed = KernelObjectAs<T>(object.get());
  if (typed == nullptr) return nullptr;
  return std::shared_ptr<T>(object, typed);
}
// Removes the handle; the object lives on while other handles or holders keep it.
bool RemoveHandle(HANDLE handle);
// Removes the handle only if it names an object that is_kind accepts (called under the
// table's lock); that object, else null.
std::shared_ptr<KernelObject> RemoveHandleIf(HANDLE handle, bool (*is_kind)(KernelObject*));
// Closes a handle of a T in one step: the T, or null when the handle names none.
template <class T>
std::shared_ptr<T> RemoveHandleAs(HANDLE handle) {
  std::shared_ptr<KernelObject> object =
      RemoveHandleIf(handle, [](KernelObject* found) { return KernelObjectAs<T>(found) != nullptr; });
  if (!object) return nullptr;
  return std::shared_ptr<T>(object, KernelObjectAs<T>(object.get()));
}

}  // namespace winapi
