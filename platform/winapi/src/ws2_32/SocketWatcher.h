#pragma once
// Watches selected sockets for the readiness their selection waits for, so that a wait on
// their events sleeps until a socket becomes ready.
//
// No thread of its own: one blocked wait on a socket event at a time (the poller) sleeps in
// the watcher's epoll set and hands each report to its socket itself, so that readiness reaches the
// waiting thread without a hand-off between threads. The other waits sleep on the wait
// condition; the poller's place passes to one of them when it leaves. A state change by
// another thread interrupts the poller's sleep. With no poller, whoever looks at the
// network events or makes a zero wait collects the reports first.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

struct epoll_event;

namespace winapi {

class SocketObject;

class SocketWatcher {
 public:
  static SocketWatcher& Instance();

  // The id under which the socket's readiness is reported.
  uint32_t Enroll(const std::weak_ptr<SocketObject>& socket);
  void Withdraw(uint32_t id);
  // Watches fd for the epoll events until they are reported once, the report naming the
  // generation of this watch; no events stop watching. A lasting watch reports whenever the
  // events hold, until it is changed.
  void Watch(int fd, uint32_t id, uint32_t generation, uint32_t events, bool* added,
             bool lasting = false);

  // With WaitLock() held: makes the calling wait the poller unless another one is.
  bool TryBecomePoller();
  // With WaitLock() held: the poller leaves its place.
  void LeavePoller();
  // Called by the poller without WaitLock(): sleeps up to timeout_ms (-1 for ever) until a
  // report or an interruption, and hands the reports to their sockets.
  void Poll(int timeout_ms);
  // After a state change: wakes the poller unless it is the calling thread.
  void Interrupt();
  // Hands out the reports that wait, unless a poller does that anyway.
  void Collect();
  // A wait that begins on the calling thread takes no look at a socket, its watch's report
  // standing for it (TakeLooksLeftToWatches).
  static void NoteLookLeftToWatch();
  // Whether a wait polls now.
  bool Polling() const { return polling_.load(); }
  // How many times a watch was set, changed or ended in the kernel so far.
  uint64_t KernelChanges() const { return kernel_changes_.load(std::memory_order_relaxed); }
  // How many times a socket was polled for its readiness outside a watch so far.
  uint64_t Looks() const { return looks_.load(std::memory_order_relaxed); }
  void CountLook() { looks_.fetch_add(1, std::memory_order_relaxed); }

 private:
  SocketWatcher();
  void Dispatch(const ::epoll_event* ready, int count);

  int epoll_;
  int interrupt_;  // an eventfd in the epoll set
  std::atomic<bool> polling_{false};  // changed with WaitLock() held
  std::atomic<uint64_t> kernel_changes_{0};
  std::atomic<uint64_t> looks_{0};
  std::mutex mutex_;
  std::unordered_map<uint32_t, std::weak_ptr<SocketObject>> sockets_;
  uint32_t next_id_ = 1;
};

}  // namespace winapi
