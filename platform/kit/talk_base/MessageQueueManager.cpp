#include <talk_base/MessageQueueManager.h>

#include <talk_base/MessageData.h>
#include <talk_base/MessageQueue.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace talk_base {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<MessageQueue*> queues;
};

// Never destroyed: queues may be torn down by other static objects at exit.
Registry& Queues() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void MessageQueueManager::Add(MessageQueue* queue) {
  Registry& registry = Queues();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.queues.push_back(queue);
}

void MessageQueueManager::Remove(MessageQueue* queue) {
  Registry& registry = Queues();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.queues.erase(std::remove(registry.queues.begin(), registry.queues.end(), queue),
                        registry.queues.end());
}

void MessageQueueManager::Clear(MessageHandler* handler) {
  MessageList removed;
  {
    Registry& registry = Queues();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (MessageQueue* queue : registry.queues) queue->Remove(handler, MQID_ANY, &removed);
  }
  // Outside the lock: a payload's destructor may itself post or clear.
  for (Message& msg : removed) delete msg.pdata;
}

}  // namespace talk_base
