/*
 * Gives each process one datagram socket in the Linux abstract namespace, named with the process
 * id and a random number. A detached thread reads 8-byte handle values and sets the matching event
 * only when that handle was admitted earlier. If the socket or bind fails, the name stays empty
 * and nothing listens. Admitted handles are never removed from the set.
 */
#include "shared/DeviceEvents.h"

#include "shared/EventObject.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace winapi {
namespace {

class EventChannel {
 public:
  static EventChannel& Instance() {
    // Never deleted, since the detached listening thread keeps using it.
    static EventChannel* channel = new EventChannel;  // its thread runs until the process ends
    return *channel;
  }

  const std::string& Name() const { return name_; }

  void Admit(uintptr_t handle) {
    std::lock_guard<std::mutex> hold(lock_);
    admitted_.insert(handle);
  }

 private:
  EventChannel() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    std::random_device random;
    name_ = "halvetor-events/" + std::to_string(::getpid()) + "/" + std::to_string(random());
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The leading zero byte selects the abstract namespace; length counts exactly the name,
    // without a terminator.
    std::memcpy(address.sun_path + 1, name_.data(), name_.size());  // abstract namespace
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      ::close(fd_);
      fd_ = -1;
      name_.clear();
      return;
    }
    std::thread([this] { Listen(); }).detach();
  }

  void Listen() {
    for (;;) {
      uint8_t message[8];
      ssize_t got = ::recv(fd_, message, sizeof message, 0);
      // Datagrams of any other size, and receive errors, are skipped and the loop reads again.
      if (got != static_cast<ssize_t>(sizeof message)) continue;
      uint64_t value = 0;
      // Little-endian: bytes 00 01 followed by six zeros give 0x100.
      for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(message[i]) << (8 * i);
      Signal(static_cast<uintptr_t>(value));
    }
  }

  void Signal(uintptr_t handle) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Only the admission check holds the lock; the event is set after it is released.
      if (!admitted_.count(handle)) return;
    }
    // The handle is looked up again at signal time, so one that no longer names an event is
    // ignored.
    if (auto event = LookupHandleAs<EventObject>(reinterpret_cast<HANDLE>(handle))) event->Set();
  }

  int fd_ = -1;
  std::string name_;
  std::mutex lock_;
  std::set<uintptr_t> admitted_;
};

}  // namespace

std::string DeviceEventChannel() { return EventChannel::Instance().Name(); }

bool AdmitDeviceEvent(HANDLE event) {
  // Only handles that name events are admitted.
  if (!LookupHandleAs<EventObject>(event)) return false;
  EventChannel::Instance().Admit(reinterpret_cast<uintptr_t>(event));
  return true;
}

}  // namespace winapi
