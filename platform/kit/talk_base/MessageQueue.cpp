/*
 * Keeps immediate messages in a list and delayed ones in a map keyed by trigger time, both guarded
 * by one mutex. Post and PostDelayed go through Enqueue, which queues and then wakes the socket
 * server. Get, on the queue's thread, moves due delayed messages into the list, takes the front,
 * and otherwise sleeps in the socket server until a deadline. Clear and the destructor pull
 * matching messages out under the lock and delete their payloads only after releasing it.
 */
#include <talk_base/MessageQueue.h>

#include <talk_base/MessageQueueManager.h>
#include <talk_base/NullSocketServer.h>
#include <talk_base/TimeUtils.h>

#include <algorithm>

namespace talk_base {

// Without a server the queue makes a NullSocketServer, so Get and WakeUp always have a server to
// call.
MessageQueue::MessageQueue(SocketServer* ss) : ss_(ss), fStop_(false) {
  if (!ss_) {
    owned_ss_.reset(new NullSocketServer);
    ss_ = owned_ss_.get();
  }
  ss_->SetMessageQueue(this);
  MessageQueueManager::Add(this);
}

MessageQueue::~MessageQueue() {
  // Unregistering first means MessageQueueManager::Clear stops calling Remove on this queue before
  // its lists are torn down.
  MessageQueueManager::Remove(this);
  MessageList dropped;
  Remove(nullptr, MQID_ANY, &dropped);
  for (Message& msg : dropped) delete msg.pdata;
}

void MessageQueue::set_socketserver(SocketServer* ss) {
  // Resetting deletes any server the queue made or was given before; a server passed to the
  // constructor is not deleted.
  owned_ss_.reset(ss);
  ss_ = ss;
  ss_->SetMessageQueue(this);
}

void MessageQueue::Quit() {
  {
    // Under the lock, so that a post either lands before the quit or is dropped after it.
    std::lock_guard<std::mutex> lock(crit_);
    fStop_ = true;
  }
  ss_->WakeUp();
}

bool MessageQueue::IsQuitting() { return fStop_; }

void MessageQueue::Restart() { fStop_ = false; }

bool MessageQueue::Get(Message* pmsg, int cmsWait, bool process_io) {
  const int64_t start = TimeMillis();
  while (true) {
    int64_t cmsDelayNext = kForever;
    {
      std::lock_guard<std::mutex> lock(crit_);
      const int64_t now = TimeMillis();
      // Due delayed messages go behind those already queued, so an immediate post made earlier
      // runs first.
      while (!dmsgq_.empty() && dmsgq_.begin()->first <= now) {
        msgq_.push_back(dmsgq_.begin()->second);
        dmsgq_.erase(dmsgq_.begin());
      }
      if (!dmsgq_.empty()) cmsDelayNext = dmsgq_.begin()->first - now;
      if (!msgq_.empty()) {
        *pmsg = msgq_.front();
        msgq_.pop_front();
        return true;
      }
    }
    // The quit check comes after the lookup, so messages queued before Quit are still handed out.
    if (IsQuitting()) return false;

    int64_t cmsNext = kForever;
    // Example: cmsWait 100 with 30 ms gone leaves 70; a delayed message due in 20 lowers the wait
    // to 20.
    if (cmsWait != kForever) cmsNext = std::max<int64_t>(0, cmsWait - (TimeMillis() - start));
    if (cmsDelayNext != kForever && (cmsNext == kForever || cmsDelayNext < cmsNext))
      cmsNext = cmsDelayNext;
    if (!ss_->Wait(static_cast<int>(cmsNext), process_io)) return false;
    // A wake-up before the deadline loops back to look for messages again.
    if (cmsWait != kForever && TimeMillis() - start >= cmsWait) return false;
  }
}

void MessageQueue::Post(MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  Enqueue(0, Message{phandler, id, pdata}, false);
}

void MessageQueue::PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id,
                               MessageData* pdata) {
  Enqueue(TimeMillis() + std::max(0, cmsDelay), Message{phandler, id, pdata}, true);
}

void MessageQueue::Enqueue(int64_t trigger_ms, const Message& msg, bool delayed) {
  // Set before the message becomes visible, so a handler destroyed after this point searches the
  // queues.
  if (msg.phandler != nullptr) msg.phandler->posted_.store(true);
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(crit_);
    if (!fStop_) {
      if (delayed)
        dmsgq_.emplace(trigger_ms, msg);
      else
        msgq_.push_back(msg);
      queued = true;
    }
  }
  if (queued) {
    // Waking outside the lock keeps a sleeping Get from waking only to block on crit_.
    ss_->WakeUp();
  } else {
    // Nothing would ever dispatch it. Outside the lock: a payload's destructor may post.
    delete msg.pdata;
  }
}

bool MessageQueue::Matches(const Message& msg, MessageHandler* phandler, uint32_t id) {
  // A null handler matches every handler; MQID_ANY matches every id.
  return (!phandler || msg.phandler == phandler) && (id == MQID_ANY || msg.message_id == id);
}

void MessageQueue::Clear(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  MessageList dropped;
  Remove(phandler, id, &dropped);
  if (removed) {
    // With removed given, the caller owns the payloads and none are deleted here.
    removed->splice(removed->end(), dropped);
    return;
  }
  // Outside the lock: a payload's destructor may post to this queue.
  for (Message& msg : dropped) delete msg.pdata;
}

void MessageQueue::Remove(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  std::lock_guard<std::mutex> lock(crit_);
  for (auto it = msgq_.begin(); it != msgq_.end();) {
    if (Matches(*it, phandler, id))
      removed->splice(removed->end(), msgq_, it++);
    else
      ++it;
  }
  for (auto it = dmsgq_.begin(); it != dmsgq_.end();) {
    if (Matches(it->second, phandler, id)) {
      removed->push_back(it->second);
      it = dmsgq_.erase(it);
    } else {
      ++it;
    }
  }
}

void MessageQueue::Dispatch(Message* pmsg) { pmsg->phandler->OnMessage(pmsg); }

size_t MessageQueue::size() {
  std::lock_guard<std::mutex> lock(crit_);
  return msgq_.size() + dmsgq_.size();
}

}  // namespace talk_base
