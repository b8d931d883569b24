/*
 * Watches enrolled sockets with one epoll instance served by a detached thread. A socket enrolls a
 * weak reference and gets an id; Watch arms its descriptor one-shot under that id, so after each
 * report the socket must call Watch again. The thread maps each reported id back under the mutex
 * and wakes the socket only while it still exists.
 */
#include "SocketWatcher.h"

#include "SocketObject.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <thread>

namespace winapi {

SocketWatcher& SocketWatcher::Instance() {
  static SocketWatcher* watcher = new SocketWatcher;  // lives as long as the process
  return *watcher;
}

SocketWatcher::SocketWatcher() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ >= 0) std::thread([this] { Run(); }).detach();
}

uint64_t SocketWatcher::Enroll(const std::weak_ptr<SocketObject>& socket) {
  std::lock_guard<std::mutex> hold(mutex_);
  uint64_t id = next_id_++;
  sockets_.emplace(id, socket);
  return id;
}

void SocketWatcher::Withdraw(uint64_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  sockets_.erase(id);
}

void SocketWatcher::Watch(int fd, uint64_t id, uint32_t events, bool* added) {
  if (events == 0) {
    if (*added) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    *added = false;
    return;
  }
  epoll_event change = {};
  change.events = events | EPOLLONESHOT;
  change.data.u64 = id;
  // A descriptor already added is rearmed with MOD, since one-shot mode disables it after a report
  // and ADD would fail on it.
  if (*added) {
    epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &change);
  } else if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &change) == 0) {
    *added = true;
  }
}

void SocketWatcher::Run() {
  epoll_event ready[64];
  for (;;) {
    int count = epoll_wait(epoll_, ready, 64, -1);
    for (int i = 0; i < count; ++i) {
      std::shared_ptr<SocketObject> socket;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = sockets_.find(ready[i].data.u64);
        if (it != sockets_.end()) socket = it->second.lock();
      }
      // The socket is called after the lock is released, so it can enroll or withdraw from within
      // the call without deadlock.
      if (socket) socket->OnWatchedReady();
    }
  }
}

}  // namespace winapi
