#pragma once
// The control manager's end of the control channel.
#include <machine/ControlRequest.h>

#include <string>

namespace machine {

class ControlClient {
 public:
  enum Outcome { kDelivered, kNoListener, kTimedOut };
  // Sends the request to the dispatcher listening under channel and waits for the handler's
  // result (at most timeoutMs).
  static Outcome Send(const std::string& channel, const ControlRequest& request,
                      uint32_t timeoutMs, uint32_t* handlerResult);
};

}  // namespace machine
