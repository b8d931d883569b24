/*
 * Removes a handler's queued messages from all queues on destruction, if ever posted.
 */
#include <talk_base/MessageHandler.h>

#include <talk_base/MessageQueueManager.h>

namespace talk_base {

MessageHandler::~MessageHandler() {
  // Skipping the search when nothing was posted avoids locking the manager's registry for handlers
  // that never used a queue.
  if (posted_.load()) MessageQueueManager::Clear(this);
}

}  // namespace talk_base
