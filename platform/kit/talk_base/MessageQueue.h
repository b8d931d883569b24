#pragma once
// A queue of messages for handlers, with delays. Posting, clearing and quitting are safe from
// any thread; Get runs on the queue's own thread and waits in the socket server while no
// message is due.
#include <talk_base/Message.h>
#include <talk_base/MessageData.h>
#include <talk_base/MessageHandler.h>
#include <talk_base/SocketServer.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace talk_base {

typedef std::list<Message> MessageList;

class MessageQueue {
 public:
  // Waits in ss, which the queue does not own; with null, in a server of its own that only
  // wakes up.
  explicit MessageQueue(SocketServer* ss = nullptr);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  // Deletes the payloads of the messages still queued.
  virtual ~MessageQueue();

  SocketServer* socketserver() { return ss_; }
  // The queue owns ss from here on and deletes the server it owned before. Call before the
  // queue's thread starts waiting.
  void set_socketserver(SocketServer* ss);

  // Get returns false from now on once no message is left; posts are dropped.
  virtual void Quit();
  virtual bool IsQuitting();
  virtual void Restart();

  // Takes the next due message, waiting up to cmsWait milliseconds (kForever: no limit).
  // False on time-out, on a failed wait, or when quitting with nothing queued.
  virtual bool Get(Message* pmsg, int cmsWait = kForever, bool process_io = true);

  // The queue owns pdata until the message is dispatched. A post to a quitting queue deletes
  // pdata at once.
  virtual void Post(MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);
  virtual void PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id = 0,
                           MessageData* pdata = nullptr);

  // Removes the handler's messages with the id (MQID_ANY: every id; a null handler: every
  // handler). They go to removed when given, else their payloads are deleted.
  virtual void Clear(MessageHandler* phandler, uint32_t id = MQID_ANY,
                     MessageList* removed = nullptr);

  virtual void Dispatch(Message* pmsg);

  // Messages queued, delayed ones included.
  size_t size();

 protected:
  SocketServer* ss_;

 private:
  friend class MessageQueueManager;

  static bool Matches(const Message& msg, MessageHandler* phandler, uint32_t id);
  // Not virtual: the manager calls it from other threads, also while the queue is being
  // destroyed.
  void Remove(MessageHandler* phandler, uint32_t id, MessageList* removed);
  void Enqueue(int64_t trigger_ms, const Message& msg, bool delayed);

  std::unique_ptr<SocketServer> owned_ss_;
  std::atomic<bool> fStop_;
  std::mutex crit_;
  MessageList msgq_;
  // Delayed messages by trigger time; equal times keep their posting order.
  std::multimap<int64_t, Message> dmsgq_;
};

}  // namespace talk_base
