// Events, mutexes, the waits over every waitable kernel object, and Sleep.
#include <windows.h>

#include "kernel32/NamedSyncObject.h"
#include "shared/EventObject.h"
#include "shared/KernelObject.h"
#include "shared/SocketPolling.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace winapi {

// Setting the flag and waking the waiters in one hold of WaitLock() means a waiter that tests
// IsSignaled under the same lock cannot miss the change. The socket poller is interrupted only
// after the lock is released, and only when WakeWaitersOfLocked asked for it.
void EventObject::Set() {
  bool interrupt;
  {
    // The state and the wake-up in one hold of the lock.
    std::lock_guard<std::mutex> hold(WaitLock());
    signaled_ = true;
    interrupt = WakeWaitersOfLocked(this);
  }
  if (interrupt) InterruptSocketPoller();
}

// The deferred sources get their Settle call first. The flag is cleared last, under WaitLock() in
// ResetSignal.
void EventObject::Reset() {
  SettleDeferred();
  ResetSignal();
}

void EventObject::ResetSignal() {
  std::lock_guard<std::mutex> hold(WaitLock());
  signaled_ = false;
}

void EventObject::SettleDeferred() { TakeLooks(false, &KernelObject::Settle); }

// Hands the pending list to the caller and puts the spare in its place, so the next Defer reuses
// the spare's buffer. An empty list is not swapped and keeps its capacity. A wait is counted in
// the same hold as the take, so Defer refuses new sources from that moment on.
EventObject::DeferredList EventObject::TakeDeferred(bool beginsWait) {
  DeferredList due;
  std::lock_guard<std::mutex> hold(deferred_lock_);
  if (beginsWait) ++waits_;
  if (deferred_.empty()) return due;  // the list keeps its room
  due.swap(deferred_);
  deferred_.swap(spare_);
  return due;
}

// The looks run outside deferred_lock_, so a look that reaches Defer or TakeDeferred again does
// not block on a lock held here.
void EventObject::TakeLooks(bool beginsWait, void (KernelObject::*look)()) {
  DeferredList due = TakeDeferred(beginsWait);
  if (due.empty()) return;
  for (const auto& source : due) {
    // Sources already destroyed are skipped; the list holds weak_ptrs and so never keeps a source
    // alive.
    if (auto object = source.lock()) ((*object).*look)();
  }
  due.clear();
  std::lock_guard<std::mutex> hold(deferred_lock_);
  // The emptied list becomes the spare only when its buffer is larger. For example, a due list
  // that held 8 sources replaces a spare with capacity 2.
  if (spare_.capacity() < due.capacity()) spare_.swap(due);
}

// Only the first call notifies: socket_selected_ is tested and set under WaitLock(), and the
// notification is sent after that lock is released.
void EventObject::NoteSocketSelected() {
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    if (socket_selected_) return;
    socket_selected_ = true;
  }
  NotifyWaitersOf(this);  // a wait on the event that sleeps may poll now
}

// Called by TrySatisfy with WaitLock() held. An auto-reset event clears itself for the wait it
// satisfies; a manual-reset event stays signalled.
bool EventObject::OnWaitSatisfied() {
  if (!manual_reset_) signaled_ = false;
  return true;
}

// Returns false without queuing while any wait on this event is running, that is, between
// BeginWait and EndWait.
bool EventObject::Defer(std::weak_ptr<KernelObject> source) {
  std::lock_guard<std::mutex> hold(deferred_lock_);
  if (waits_ > 0) return false;
  deferred_.push_back(std::move(source));
  return true;
}

// Counts the wait and refreshes every deferred source before the wait first tests IsSignaled.
// WaitScope calls it ahead of TrySatisfy.
void EventObject::BeginWait() { TakeLooks(true, &KernelObject::Refresh); }

// Paired with BeginWait through WaitScope; once waits_ is back to 0, Defer queues sources again.
void EventObject::EndWait() {
  std::lock_guard<std::mutex> hold(deferred_lock_);
  --waits_;
}

namespace {

class MutexObject;

// The mutexes a thread holds; whatever is still held when the thread ends is abandoned.
class OwnedMutexes {
 public:
  ~OwnedMutexes();
  void Add(const std::shared_ptr<MutexObject>& mutex) { held_.push_back(mutex); }
  void Remove(const MutexObject* mutex);

 private:
  std::vector<std::weak_ptr<MutexObject>> held_;  // touched by its own thread only
};

// thread_local, so each thread has its own list and its destructor runs on that thread. Abandon
// depends on this because it compares the owner with the current thread id.
thread_local OwnedMutexes owned_mutexes;

class MutexObject : public KernelObject, public std::enable_shared_from_this<MutexObject> {
 public:
  bool IsWaitable() const override { return true; }
  // A free mutex, or one the caller already owns, is signalled. This makes it recursive: the
  // owner's wait succeeds and Acquire only raises count_.
  bool IsSignaled() const override {
    return count_ == 0 || owner_ == std::this_thread::get_id();
  }
  // Only a free mutex reports abandonment. TrySatisfy reads it before OnWaitSatisfied, whose
  // Acquire clears abandoned_.
  bool WasAbandoned() const override { return count_ == 0 && abandoned_; }
  bool OnWaitSatisfied() override {
    Acquire();
    return true;
  }

  // With WaitLock() held, on the acquiring thread.
  void Acquire() {
    // Only the first acquisition records the owner and joins the thread's list. For example, three
    // waits by the owner give count_ 3, which needs three Release calls.
    if (count_++ == 0) {
      owner_ = std::this_thread::get_id();
      abandoned_ = false;
      owned_mutexes.Add(shared_from_this());
    }
  }

  // With WaitLock() held; false when the calling thread does not own the mutex.
  bool Release() {
    // Fails for a free mutex or one owned by another thread. The mutex leaves the thread's list
    // only when its last nested hold is released.
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--count_ == 0) {
      owner_ = std::thread::id();
      owned_mutexes.Remove(this);
    }
    return true;
  }

  // With WaitLock() held, from the ending owner thread.
  void Abandon() {
    // Frees the mutex whatever its count, so a count_ of 2 drops straight to 0. The mark makes the
    // next wait that takes the mutex report WAIT_ABANDONED_0 plus its index.
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return;
    count_ = 0;
    owner_ = std::thread::id();
    abandoned_ = true;
  }

 private:
  std::thread::id owner_;
  unsigned count_ = 0;
  bool abandoned_ = false;
};

// Abandons under WaitLock(), then wakes all waiters after the lock is released, so sleeping waits
// retest the freed mutexes.
OwnedMutexes::~OwnedMutexes() {
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    for (auto& weak : held_) {
      if (auto mutex = weak.lock()) mutex->Abandon();
    }
  }
  NotifyWaiters();
}

void OwnedMutexes::Remove(const MutexObject* mutex) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    auto held = it->lock();
    if (!held || held.get() == mutex) {
      held_.erase(it);
      return;
    }
  }
}

// Every object of a wait, looked up once so that closing a handle meanwhile keeps it alive.
// The few of a usual wait fit in the list itself, which then allocates nothing.
class WaitObjects {
 public:
  WaitObjects() = default;
  // Not copyable, because a copy's data_ would still point into the source's inline_ storage.
  WaitObjects(const WaitObjects&) = delete;
  WaitObjects& operator=(const WaitObjects&) = delete;
  ~WaitObjects() {
    // In list order, as a vector lets its objects go.
    for (size_t i = 0; i < size_; ++i) data_[i].reset();
  }

  // Fails with ERROR_INVALID_PARAMETER for 0 handles, more than MAXIMUM_WAIT_OBJECTS, or a null
  // array. It fails with ERROR_INVALID_HANDLE at the first unknown or unwaitable handle. Up to
  // kInline (4) objects stay in inline_; a wait on 5 switches data_ to more_.
  bool Lookup(DWORD count, const HANDLE* handles) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    if (count > kInline) {
      more_.resize(count);
      data_ = more_.data();
    }
    for (DWORD i = 0; i < count; ++i) {
      auto object = LookupHandle(handles[i]);
      if (!object || !object->IsWaitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
      }
      // size_ grows only as objects are stored, so after a failure the destructor resets just the
      // filled slots.
      data_[size_++] = std::move(object);
    }
    return true;
  }

  const std::shared_ptr<KernelObject>* begin() const { return data_; }
  const std::shared_ptr<KernelObject>* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  const std::shared_ptr<KernelObject>& operator[](size_t i) const { return data_[i]; }

 private:
  static constexpr DWORD kInline = 4;
  std::shared_ptr<KernelObject> inline_[kInline];
  std::vector<std::shared_ptr<KernelObject>> more_;  // a wait on more objects
  std::shared_ptr<KernelObject>* data_ = inline_;
  size_t size_ = 0;
};

// With WaitLock() held.
bool FollowSockets(const WaitObjects& objects) {
  for (const auto& object : objects) {
    if (object->FollowsSockets()) return true;
  }
  return false;
}

// Takes WaitLock().
bool AnySignaled(const WaitObjects& objects) {
  std::lock_guard<std::mutex> hold(WaitLock());
  for (const auto& object : objects) {
    if (object->IsSignaled()) return true;
  }
  return false;
}

// With WaitLock() held: the wait result once the wait is satisfied, or WAIT_TIMEOUT.
DWORD TrySatisfy(const WaitObjects& objects, bool wait_all) {
  // For wait-any, the lowest index that is signalled and accepts OnWaitSatisfied wins. With A and
  // B both signalled the result is WAIT_OBJECT_0 + 0; an abandoned mutex at index 2 alone gives
  // WAIT_ABANDONED_0 + 2.
  if (!wait_all) {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (!objects[i]->IsSignaled()) continue;
      bool abandoned = objects[i]->WasAbandoned();
      if (!objects[i]->OnWaitSatisfied()) continue;
      return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
    }
    return WAIT_TIMEOUT;
  }
  // Wait-all changes no object's state unless every object is signalled at once.
  for (const auto& object : objects) {
    if (!object->IsSignaled()) return WAIT_TIMEOUT;
  }
  DWORD result = WAIT_OBJECT_0;
  // Every object is satisfied, and the result names the first abandoned one. For example,
  // abandoned mutexes at indices 1 and 3 give WAIT_ABANDONED_0 + 1.
  for (size_t i = 0; i < objects.size(); ++i) {
    if (result == WAIT_OBJECT_0 && objects[i]->WasAbandoned())
      result = static_cast<DWORD>(WAIT_ABANDONED_0 + i);
    objects[i]->OnWaitSatisfied();
  }
  return result;
}

DWORD WaitForObjects(DWORD count, const HANDLE* handles, bool wait_all, DWORD milliseconds) {
  WaitObjects objects;
  if (!objects.Lookup(count, handles)) return WAIT_FAILED;
  // The pairwise check compares the looked-up objects, so wait-all also rejects one object reached
  // through two different handles.
  if (wait_all) {
    for (size_t i = 0; i < objects.size(); ++i) {
      for (size_t j = i + 1; j < objects.size(); ++j) {
        if (objects[i] == objects[j]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
  }
  // Ends the waits that BeginWait began, whichever way the wait returns.
  struct WaitScope {
    explicit WaitScope(const WaitObjects& objects) : objects_(objects) {
      for (const auto& object : objects_) object->BeginWait();
    }
    ~WaitScope() {
      for (const auto& object : objects_) object->EndWait();
    }
    const WaitObjects& objects_;
  } scope(objects);
  // A zero wait hands out the socket reports that wait before it looks. So does a wait with
  // an object signalled already when a listener left its look to its watch: such a wait does
  // not poll, and the listener's record must be there as after a look, so that a lower index
  // still wins.
  const bool looks_left = TakeLooksLeftToWatches();
  if (milliseconds == 0 || (looks_left && AnySignaled(objects))) CollectSocketReports();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::mutex> hold(WaitLock());
  SleepingWait sleeping;
  sleeping.objects = objects.begin();
  sleeping.count = objects.size();
  bool listed = false;
  // Every return passes through here. It takes the wait off the sleeping list and, if this wait
  // held the poller role, gives the role up and wakes the other socket waits.
  auto finish = [&](DWORD result) {
    if (listed) UnlistSleepingWait(&sleeping);
    if (sleeping.polls) {
      LeaveSocketPoller();
      WakeSocketWaits();  // one of them polls next
    }
    return result;
  };
  // Each pass retests under WaitLock(). A wake-up can be spurious or concern objects another wait
  // took first, so the loop simply tries again.
  for (;;) {
    DWORD result = TrySatisfy(objects, wait_all);
    // A zero timeout tests once and never sleeps or polls.
    if (result != WAIT_TIMEOUT || milliseconds == 0) return finish(result);
    int left_ms = -1;
    if (milliseconds != INFINITE) {
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return finish(WAIT_TIMEOUT);
      // Rounded up so a poll does not end before the deadline; 2.3 ms left polls for 3 ms. left_ms
      // stays -1 for INFINITE.
      left_ms = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    // Listed once, before the first sleep or poll, so notifiers can find sleeping.wake.
    if (!listed) {
      ListSleepingWait(&sleeping);
      listed = true;
    }
    // A wait that follows sockets and wins TryBecomeSocketPoller keeps the role on later passes
    // through sleeping.polls. It polls with WaitLock() released, so other threads can signal
    // objects in the meantime.
    if (sleeping.polls || (FollowSockets(objects) && TryBecomeSocketPoller())) {
      sleeping.polls = true;
      hold.unlock();
      PollSockets(left_ms);
      hold.lock();
      continue;
    }
    // A wait that does not poll sleeps on its own condition variable. A deadline that has passed
    // is caught by the remaining-time check on the next pass.
    if (milliseconds == INFINITE) {
      sleeping.wake.wait(hold);
    } else {
      sleeping.wake.wait_until(hold, deadline);
    }
  }
}

// An event of this process or a named one.
BOOL ChangeEvent(HANDLE handle, void (EventObject::*change)(), void (NamedSyncObject::*named_change)()) {
  // One look-up: the handle names either kind of event, or something else.
  std::shared_ptr<KernelObject> object = LookupHandle(handle);
  // The process-local event is tried first, then a named object of the event kind. A named mutex
  // or any other object fails with ERROR_INVALID_HANDLE.
  if (auto* event = KernelObjectAs<EventObject>(object.get())) {
    (event->*change)();
    return TRUE;
  }
  auto* named = KernelObjectAs<NamedSyncObject>(object.get());
  if (named != nullptr && named->ObjectKind() == NamedSyncObject::Kind::kEvent) {
    (named->*named_change)();
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// An empty name makes an unnamed object, as no name does.
bool HasName(const WCHAR* name) { return name != nullptr && name[0] != 0; }

// A null object from Create returns null without touching the last error. Opening an existing name
// still returns a handle, with ERROR_ALREADY_EXISTS as the last error.
HANDLE InsertNamed(std::shared_ptr<NamedSyncObject> object, bool existed) {
  if (!object) return nullptr;
  HANDLE handle = InsertHandle(std::move(object));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Both paths turn BOOL into bool with != FALSE, so any nonzero value counts as true.
HANDLE CreateEventObject(BOOL manual_reset, BOOL initial_state, const WCHAR* name) {
  if (HasName(name)) {
    bool existed = false;
    auto object = NamedSyncObject::Create(NamedSyncObject::Kind::kEvent, name, manual_reset != FALSE,
                                          initial_state != FALSE, &existed);
    return InsertNamed(std::move(object), existed);
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<EventObject>(manual_reset != FALSE, initial_state != FALSE));
}

// The narrow names of the system are ASCII.
std::wstring WidenName(const char* name) {
  std::wstring wide;
  // Each byte is widened through unsigned char, so 0xE9 becomes U+00E9 rather than a sign-extended
  // value. A null name gives an empty string.
  for (const char* p = name; p && *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
  return wide;
}

HANDLE CreateMutexObject(BOOL initial_owner, const WCHAR* name) {
  if (HasName(name)) {
    bool existed = false;
    auto object = NamedSyncObject::Create(NamedSyncObject::Kind::kMutex, name, false,
                                          initial_owner != FALSE, &existed);
    return InsertNamed(std::move(object), existed);
  }
  auto mutex = std::make_shared<MutexObject>();
  // An unnamed mutex created owned is taken by the creating thread and joins that thread's
  // OwnedMutexes list.
  if (initial_owner) {
    std::lock_guard<std::mutex> hold(WaitLock());
    mutex->Acquire();
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(mutex);
}

// Unlike the create calls, an empty name here fails with ERROR_INVALID_NAME. A failed Open returns
// null.
HANDLE OpenNamed(NamedSyncObject::Kind kind, const WCHAR* name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (name[0] == 0) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  auto object = NamedSyncObject::Open(kind, name);
  return object ? InsertHandle(std::move(object)) : nullptr;
}

}  // namespace
}  // namespace winapi

using winapi::EventObject;
using winapi::LookupHandleAs;

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName) {
  return winapi::CreateEventObject(bManualReset, bInitialState, lpName);
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName) {
  std::wstring name = winapi::WidenName(lpName);
  // A null name stays null rather than becoming the empty widened string; HasName treats the two
  // alike.
  return winapi::CreateEventObject(bManualReset, bInitialState, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
  return winapi::OpenNamed(winapi::NamedSyncObject::Kind::kEvent, lpName);
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
  return winapi::ChangeEvent(hEvent, &EventObject::Set, &winapi::NamedSyncObject::Set);
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  return winapi::ChangeEvent(hEvent, &EventObject::Reset, &winapi::NamedSyncObject::Reset);
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  return winapi::CreateMutexObject(bInitialOwner, lpName);
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  std::wstring name = winapi::WidenName(lpName);
  return winapi::CreateMutexObject(bInitialOwner, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
  return winapi::OpenNamed(winapi::NamedSyncObject::Kind::kMutex, lpName);
}

// Named mutexes are released through NamedSyncObject. Any other handle goes on to the
// process-local mutex lookup.
BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  if (auto named = LookupHandleAs<winapi::NamedSyncObject>(hMutex)) {
    if (named->ObjectKind() == winapi::NamedSyncObject::Kind::kMutex) {
      if (named->Release()) return TRUE;
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
  }
  auto mutex = LookupHandleAs<winapi::MutexObject>(hMutex);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool released;
  {
    std::lock_guard<std::mutex> hold(winapi::WaitLock());
    released = mutex->Release();
  }
  if (!released) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // Waiters are woken only after a successful release, and after WaitLock() is released.
  winapi::NotifyWaitersOf(mutex.get());
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return winapi::WaitForObjects(1, &hHandle, false, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds) {
  return winapi::WaitForObjects(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

// 0 only yields the processor. INFINITE never returns and sleeps a day at a time.
void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
  } else if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
  }
}
