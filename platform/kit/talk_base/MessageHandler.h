#pragma once
// The target of posted messages. Destroying a handler removes its queued messages from every
// queue and deletes their payloads.
#include <talk_base/Message.h>

namespace talk_base {

class MessageHandler {
 public:
  MessageHandler() = default;
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;
  virtual ~MessageHandler();

  // Runs on the queue's thread. The payload belongs to the handler from here on.
  virtual void OnMessage(Message* msg) = 0;
};

}  // namespace talk_base
