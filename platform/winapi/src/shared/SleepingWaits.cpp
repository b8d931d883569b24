// The waits that sleep, and waking them when their objects change.
#include "shared/KernelObject.h"

#include "shared/SocketPolling.h"

#include <algorithm>

namespace winapi {
namespace {

// Guarded by WaitLock(); never destroyed, as the lock.
std::vector<SleepingWait*>& Sleeping() {
  static std::vector<SleepingWait*>* waits = new std::vector<SleepingWait*>;
  return *waits;
}

bool WaitsOn(const SleepingWait& wait, const KernelObject* object) {
  for (size_t i = 0; i < wait.count; ++i) {
    if (wait.objects[i].get() == object) return true;
  }
  return false;
}

// With WaitLock() held: wakes the listed waits that match; true when one of them is the
// poller, which sleeps in the socket watcher and is interrupted once WaitLock() is released.
template <class Match>
bool WakeLocked(Match match) {
  bool interrupt = false;
  for (SleepingWait* wait : Sleeping()) {
    if (!match(*wait)) continue;
    if (wait->polls)
      interrupt = true;
    else
      wait->wake.notify_one();
  }
  return interrupt;
}

template <class Match>
void Wake(Match match) {
  bool interrupt;
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    interrupt = WakeLocked(match);
  }
  if (interrupt) InterruptSocketPoller();
}

}  // namespace

std::mutex& WaitLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

void NotifyWaiters() {
  Wake([](const SleepingWait&) { return true; });
}

void NotifyWaitersOf(const KernelObject* object) {
  Wake([object](const SleepingWait& wait) { return WaitsOn(wait, object); });
}

bool WakeWaitersOfLocked(const KernelObject* object) {
  return WakeLocked([object](const SleepingWait& wait) { return WaitsOn(wait, object); });
}

void ListSleepingWait(SleepingWait* wait) { Sleeping().push_back(wait); }

void UnlistSleepingWait(SleepingWait* wait) {
  auto& waits = Sleeping();
  waits.erase(std::find(waits.begin(), waits.end(), wait));
}

void WakeSocketWaits() {
  for (SleepingWait* wait : Sleeping()) {
    if (wait->polls) continue;
    for (size_t i = 0; i < wait->count; ++i) {
      if (wait->objects[i]->FollowsSockets()) {
        wait->wake.notify_one();
        break;
      }
    }
  }
}

}  // namespace winapi
