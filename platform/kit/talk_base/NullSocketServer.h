#pragma once
// A socket server without sockets: its Wait only sleeps until the time-out or a WakeUp.
#include <talk_base/Event.h>
#include <talk_base/SocketServer.h>

namespace talk_base {

class NullSocketServer : public SocketServer {
 public:
  NullSocketServer();

  Socket* CreateSocket(int type) override;
  AsyncSocket* CreateAsyncSocket(int type) override;
  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;

 private:
  Event event_;
};

}  // namespace talk_base
