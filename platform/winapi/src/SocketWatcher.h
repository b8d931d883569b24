#pragma once
// The one thread that watches selected sockets for the readiness their selection waits for,
// so that a wait on their events sleeps until a socket becomes ready.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace winapi {

class SocketObject;

class SocketWatcher {
 public:
  static SocketWatcher& Instance();

  // The id under which the socket's readiness is reported.
  uint64_t Enroll(const std::weak_ptr<SocketObject>& socket);
  void Withdraw(uint64_t id);
  // Watches fd for the epoll events until they are reported once; no events stop watching.
  void Watch(int fd, uint64_t id, uint32_t events, bool* added);

 private:
  SocketWatcher();
  void Run();

  int epoll_;
  std::mutex mutex_;
  std::unordered_map<uint64_t, std::weak_ptr<SocketObject>> sockets_;
  uint64_t next_id_ = 1;
};

}  // namespace winapi
