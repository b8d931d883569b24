/*
 * Keeps one process-wide epoll set in which each watched socket is registered under a 64-bit key:
 * its enrolled id in the high 32 bits and its watch generation in the low 32 bits, plus an eventfd
 * under key 0 for interruptions. Sockets enroll as weak pointers, so the watcher never keeps one
 * alive, and Watch adds, changes or removes the kernel registration. The thread that wins
 * TryBecomePoller sleeps in Poll, and others wake it through Interrupt. With no poller, Collect
 * drains reports instead. Both paths go through Dispatch, which finds the socket and calls
 * OnWatchedReady with the generation and the epoll events.
 */
#include "ws2_32/SocketWatcher.h"

#include "shared/SocketPolling.h"
#include "ws2_32/SocketObject.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace winapi {
namespace {

// Enroll never hands out id 0, so a socket key is at least 1 << 32 and never equals this key.
const uint64_t kInterruptKey = 0;  // socket ids start at 1
// At most 64 reports are taken per epoll_wait; the rest stay ready for the next call.
const int kBatch = 64;

// Marks the thread that holds the poller place, so Interrupt does not write to itself and Dispatch
// drains the eventfd only there.
thread_local bool this_thread_polls = false;
// Per thread: set by NoteLookLeftToWatch, read and cleared by TakeLooksLeftToWatches.
thread_local bool looks_left_to_watches = false;

}  // namespace

SocketWatcher& SocketWatcher::Instance() {
  static SocketWatcher* watcher = new SocketWatcher;  // lives as long as the process
  return *watcher;
}

SocketWatcher::SocketWatcher()
    : epoll_(epoll_create1(EPOLL_CLOEXEC)), interrupt_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // The eventfd is registered level triggered and without EPOLLONESHOT, so a written count keeps
  // reporting until a poller reads it. If epoll_create1 or eventfd returned -1, TryBecomePoller
  // refuses and Collect returns early.
  epoll_event change = {};
  change.events = EPOLLIN;
  change.data.u64 = kInterruptKey;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, interrupt_, &change);
}

uint32_t SocketWatcher::Enroll(const std::weak_ptr<SocketObject>& socket) {
  std::lock_guard<std::mutex> hold(mutex_);
  uint32_t id = next_id_++;
  if (next_id_ == 0) next_id_ = 1;  // 0 means "not enrolled" to the sockets
  sockets_.emplace(id, socket);
  return id;
}

void SocketWatcher::Withdraw(uint32_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  sockets_.erase(id);
}

void SocketWatcher::Watch(int fd, uint32_t id, uint32_t generation, uint32_t events,
                          bool* added, bool lasting) {
  // Events 0 removes the registration only if one exists, and leaves *added false either way; only
  // a real removal counts as a kernel change.
  if (events == 0) {
    if (*added) {
      kernel_changes_.fetch_add(1, std::memory_order_relaxed);
      epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    }
    *added = false;
    return;
  }
  kernel_changes_.fetch_add(1, std::memory_order_relaxed);
  epoll_event change = {};
  // A one-shot watch is disabled by the kernel after one report but stays in the set, which is why
  // the next Watch uses MOD while *added remains true.
  change.events = lasting ? events : events | EPOLLONESHOT;
  // Example: id 3 and generation 7 give key 0x0000000300000007, which Dispatch splits back into 3
  // and 7.
  change.data.u64 = (static_cast<uint64_t>(id) << 32) | generation;
  // A failed ADD leaves *added false, so the next Watch tries ADD again; a MOD's result is not
  // checked.
  if (*added) {
    epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &change);
  } else if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &change) == 0) {
    *added = true;
  }
}

bool SocketWatcher::TryBecomePoller() {
  // Callers hold WaitLock(), under which polling_ changes, so a relaxed read suffices here.
  if (polling_.load(std::memory_order_relaxed) || epoll_ < 0 || interrupt_ < 0) return false;
  polling_.store(true);
  this_thread_polls = true;
  return true;
}

void SocketWatcher::LeavePoller() {
  polling_.store(false);
  this_thread_polls = false;
}

void SocketWatcher::Poll(int timeout_ms) {
  epoll_event ready[kBatch];
  // A timeout of -1 sleeps until a report or an interruption; an error or an interrupted call
  // gives a count of 0 or less, and nothing is dispatched.
  int count = epoll_wait(epoll_, ready, kBatch, timeout_ms);
  if (count > 0) Dispatch(ready, count);
}

void SocketWatcher::Interrupt() {
  // The state change was made under WaitLock() before this: a poller that set out to sleep
  // later has seen it, one that sleeps already is woken here.
  if (this_thread_polls || !polling_.load()) return;
  uint64_t one = 1;
  ssize_t written = write(interrupt_, &one, sizeof(one));
  (void)written;  // a full counter has a wake-up pending anyway
}

void SocketWatcher::Collect() {
  // A poller, when present, dispatches on its own; otherwise a zero-timeout epoll_wait hands out
  // at most kBatch reports without sleeping.
  if (polling_.load() || epoll_ < 0) return;
  epoll_event ready[kBatch];
  int count = epoll_wait(epoll_, ready, kBatch, 0);
  if (count > 0) Dispatch(ready, count);
}

void SocketWatcher::NoteLookLeftToWatch() { looks_left_to_watches = true; }

// Each socket is looked up under mutex_, but OnWatchedReady runs after that lock is released.
void SocketWatcher::Dispatch(const epoll_event* ready, int count) {
  for (int i = 0; i < count; ++i) {
    uint64_t key = ready[i].data.u64;
    if (key == kInterruptKey) {
      // Only the poller takes its wake-up; a collecting thread leaves it for the poller.
      if (this_thread_polls) {
        uint64_t pending = 0;
        ssize_t got = read(interrupt_, &pending, sizeof(pending));
        (void)got;  // emptied by an earlier poller's read already
      }
      continue;
    }
    std::shared_ptr<SocketObject> socket;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      auto it = sockets_.find(static_cast<uint32_t>(key >> 32));
      // An id already withdrawn, or a socket whose last reference is gone, yields null, and its
      // report is dropped.
      if (it != sockets_.end()) socket = it->second.lock();
    }
    // Truncating the key to 32 bits keeps only its low half, which is the generation.
    if (socket) socket->OnWatchedReady(static_cast<uint32_t>(key), ready[i].events);
  }
}

bool TryBecomeSocketPoller() { return SocketWatcher::Instance().TryBecomePoller(); }

void LeaveSocketPoller() { SocketWatcher::Instance().LeavePoller(); }

void PollSockets(int timeout_ms) { SocketWatcher::Instance().Poll(timeout_ms); }

void InterruptSocketPoller() { SocketWatcher::Instance().Interrupt(); }

void CollectSocketReports() { SocketWatcher::Instance().Collect(); }

bool TakeLooksLeftToWatches() {
  // Only this thread's flag is read, so only looks noted on the calling thread count.
  bool left = looks_left_to_watches;
  looks_left_to_watches = false;
  return left;
}

}  // namespace winapi
