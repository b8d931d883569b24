#pragma once
// A non-blocking socket registered with its socket manager, which hands it its readiness.
//
// Each kind of readiness is signalled once until the socket is used again: Recv and RecvFrom
// ask for DE_READ again, a would-block Send for DE_WRITE, a successful Accept for DE_ACCEPT.
// The peer's close is held back until no data is left to read.
#include "common/QvSocket.h"

#include <talk_base/Dispatcher.h>

class QvAsyncSocket : public talk_base::Dispatcher, public QvSocket {
 public:
  explicit QvAsyncSocket(QvSocketManager* manager);
  // type as QvSocket's: 0 asks the socket.
  QvAsyncSocket(SOCKET s, QvSocketManager* manager, int type = 0);
  ~QvAsyncSocket() override;

  uint32_t GetWantedEvents() override;
  void BeforeEvent(uint32_t ff) override;
  void HandleEvent(uint32_t ff, int err) override;
  WSAEVENT GetWaitEvent() override;
  SOCKET GetSocketHandle() override;
  bool DeliverPendingClose() override;

  int Close() override;
  bool Create(int type) override;

  // Switches the socket to non-blocking mode and registers it with its manager.
  bool Initialize();
  // Unreferenced: leaves the manager for another one.
  void MoveToManager(QvSocketManager* manager);

 private:
  int serial_;
  bool close_pending_;
  int close_error_;
};
