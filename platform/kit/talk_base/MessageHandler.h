#pragma once
// The target of posted messages. Destroying a handler removes its queued messages from every
// queue and deletes their payloads.
#include <talk_base/Message.h>

#include <atomic>

namespace talk_base {

class MessageQueue;

class MessageHandler {
 public:
  MessageHandler() = default;
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;
  virtual ~MessageHandler();

  // Runs on the queue's thread. The payload belongs to the handler from here on.
  virtual void OnMessage(Message* msg) = 0;

 private:
  friend class MessageQueue;
  // Set before a queue first takes a message for the handler: one that was never posted to
  // has nothing in any queue, and its destruction searches none.
  std::atomic<bool> posted_{false};
};

}  // namespace talk_base
