#pragma once
// Every message queue of the process, so that a handler's messages can be removed from all.
#include <talk_base/MessageHandler.h>

namespace talk_base {

class MessageQueue;

class MessageQueueManager {
 public:
  static void Add(MessageQueue* queue);
  static void Remove(MessageQueue* queue);
  // Removes the handler's messages from every queue and deletes their payloads.
  static void Clear(MessageHandler* handler);
};

}  // namespace talk_base
