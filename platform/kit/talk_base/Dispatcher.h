#pragma once
// One source of events that a socket server watches: a socket, or a Windows event.
#include <winsock2.h>

#include <cstdint>

namespace talk_base {

enum DispatcherEvent {
  DE_READ = 1,
  DE_WRITE = 2,
  DE_CONNECT = 4,
  DE_CLOSE = 8,
  DE_ACCEPT = 16,
};

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;

  // The DE_ flags to watch.
  virtual uint32_t GetWantedEvents() = 0;
  // Called before HandleEvent with the same flags.
  virtual void BeforeEvent(uint32_t ff) = 0;
  virtual void HandleEvent(uint32_t ff, int err) = 0;
  // The event to wait on for a dispatcher without a socket.
  virtual WSAEVENT GetWaitEvent() = 0;
  // INVALID_SOCKET for a dispatcher without a socket.
  virtual SOCKET GetSocketHandle() = 0;
  // Delivers a peer close that was held back while data remained; true when it did.
  virtual bool DeliverPendingClose() = 0;
};

}  // namespace talk_base
