#pragma once
// A dispatcher without a socket: the socket manager also wakes when its event is set.
#include <talk_base/Dispatcher.h>
#include <winsock2.h>

class QvSocketManager;

class QvEventDispatcher : public talk_base::Dispatcher {
 public:
  // Registers with the manager when the event could be created.
  explicit QvEventDispatcher(QvSocketManager* manager);
  ~QvEventDispatcher() override;

  uint32_t GetWantedEvents() override;
  void BeforeEvent(uint32_t ff) override;
  void HandleEvent(uint32_t ff, int err) override;
  WSAEVENT GetWaitEvent() override;
  SOCKET GetSocketHandle() override;
  bool DeliverPendingClose() override;

  // Sets the event; callable from any thread.
  virtual void SetSignaled();

 protected:
  QvSocketManager* manager_;
  WSAEVENT event_;
};
