#pragma once
// What a message queue waits in when no message is due: sockets and a wake-up.
#include <talk_base/SocketFactory.h>

namespace talk_base {

class MessageQueue;

// A time-out without limit.
const int kForever = -1;

class SocketServer : public SocketFactory {
 public:
  // Tells the server which queue it serves; the default ignores it.
  virtual void SetMessageQueue(MessageQueue* queue) {}

  // Waits up to cms milliseconds (kForever: no limit) or until WakeUp, dispatching socket
  // events when process_io is set. False when the wait failed.
  virtual bool Wait(int cms, bool process_io) = 0;

  // Ends a running or the next Wait; callable from any thread.
  virtual void WakeUp() = 0;
};

}  // namespace talk_base
