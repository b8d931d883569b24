#pragma once
// A non-blocking socket that reports readiness through signals.
#include <sigslot/sigslot.h>
#include <talk_base/Socket.h>

namespace talk_base {

class AsyncSocket : public Socket {
 public:
  AsyncSocket* Accept(SocketAddress* paddr) override = 0;

  // Data to read, or a connection waiting to be accepted.
  sigslot::signal1<AsyncSocket*> SignalReadEvent;
  // Room to write.
  sigslot::signal1<AsyncSocket*> SignalWriteEvent;
  // An outgoing connect completed.
  sigslot::signal1<AsyncSocket*> SignalConnectEvent;
  // The peer closed, or a connect failed; carries the error code.
  sigslot::signal2<AsyncSocket*, int> SignalCloseEvent;
};

}  // namespace talk_base
