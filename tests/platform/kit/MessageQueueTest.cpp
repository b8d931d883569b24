/*
 * Exercises MessageQueue ordering, delays, clearing, quitting and posting from several threads. In
 * each test the test thread is the consumer: it pulls messages with Get and hands them to Dispatch
 * itself. Recorder and CountingHandler are the dispatch targets. CountedData payloads bump a
 * shared atomic counter when destroyed, so every test can check who deleted each payload. The
 * deleter may be the handler, Clear, the queue's end, the handler's end or a refused post.
 */
#include <talk_base/MessageQueue.h>
#include <talk_base/ScopedMessageData.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace talk_base {
namespace {

// Counts its own destruction.
class CountedData : public MessageData {
 public:
  // The counter is borrowed and must outlive every CountedData built on it, which is why each test
  // declares its atomic before the queue that may delete payloads when it goes.
  explicit CountedData(std::atomic<int>* deleted) : deleted_(deleted) {}
  ~CountedData() override { ++*deleted_; }

 private:
  std::atomic<int>* deleted_;
};

// Keeps message ids in dispatch order and deletes each payload, so every delivered CountedData is
// counted once.
class Recorder : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    ids.push_back(msg->message_id);
    // Plain posts carry a null pdata, and deleting a null pointer does nothing.
    delete msg->pdata;
  }
  std::vector<uint32_t> ids;
};

// Dispatches whatever is due now.
void DrainDue(MessageQueue* queue) {
  // A zero wait makes Get return only messages already due, so delayed ones stay queued and the
  // loop ends instead of blocking.
  Message msg;
  while (queue->Get(&msg, 0)) queue->Dispatch(&msg);
}

TEST(MessageQueueTest, PostedMessagesComeInPostingOrderThenDelayedOnesByTime) {
  MessageQueue queue;
  Recorder recorder;
  queue.PostDelayed(500, &recorder, 4);  // far enough ahead that a stalled test keeps the order
  queue.PostDelayed(20, &recorder, 2);
  queue.PostDelayed(20, &recorder, 3);  // same delay: posting order
  // Though posted last, these immediate messages are due first, so the expected order is 0 and 1
  // in posting order, then 2 and 3 after 20 ms in posting order, then 4 at 500 ms.
  queue.Post(&recorder, 0);
  queue.Post(&recorder, 1);

  // Stopping at five ids keeps the loop from waiting on an empty queue; the 1000 ms wait only
  // bounds a stall.
  Message msg;
  while (recorder.ids.size() < 5 && queue.Get(&msg, 1000)) queue.Dispatch(&msg);

  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4}), recorder.ids);
}

TEST(MessageQueueTest, DelayedMessageIsNotDueBeforeItsTime) {
  MessageQueue queue;
  Recorder recorder;
  queue.PostDelayed(60000, &recorder, 1);
  Message msg;
  EXPECT_FALSE(queue.Get(&msg, 0));
  // A 20 ms wait times out with the message still not due, so Get returns false and leaves it
  // queued, hence a size of 1.
  EXPECT_FALSE(queue.Get(&msg, 20));
  EXPECT_EQ(1u, queue.size());
}

TEST(MessageQueueTest, ClearRemovesMatchingMessagesAndDeletesTheirPayloads) {
  std::atomic<int> deleted{0};
  MessageQueue queue;
  Recorder kept, cleared;
  queue.Post(&cleared, 1, new CountedData(&deleted));
  queue.Post(&kept, 1, new CountedData(&deleted));
  queue.PostDelayed(60000, &cleared, 2, new CountedData(&deleted));
  queue.Post(&cleared, 3, new CountedData(&deleted));

  // Handler and id together select only cleared's id 1 message, so exactly one payload is deleted.
  queue.Clear(&cleared, 1);
  EXPECT_EQ(1, deleted);
  // With no id, every remaining message of that handler goes, the delayed id 2 and the id 3 alike,
  // bringing the count to 3 while kept's message stays.
  queue.Clear(&cleared);
  EXPECT_EQ(3, deleted);

  MessageList removed;
  queue.Post(&kept, 5, new CountedData(&deleted));
  // No handler is named, yet kept's id 5 message is selected; because a list is given, it is moved
  // there and its payload left for the caller.
  queue.Clear(nullptr, 5, &removed);
  ASSERT_EQ(1u, removed.size());
  EXPECT_EQ(3, deleted);  // handed over, not deleted
  delete removed.front().pdata;

  // Only kept's id 1 message is left and due; Recorder deletes its payload on dispatch.
  DrainDue(&queue);
  EXPECT_EQ((std::vector<uint32_t>{1}), kept.ids);
}

TEST(MessageQueueTest, DestroyedHandlerLeavesNoMessageInAnyQueue) {
  std::atomic<int> deleted{0};
  MessageQueue first, second;
  Recorder survivor;
  auto handler = std::make_unique<Recorder>();
  first.Post(handler.get(), 1, new CountedData(&deleted));
  second.PostDelayed(60000, handler.get(), 2, new CountedData(&deleted));
  second.Post(&survivor, 3);

  // The handler's destruction takes its messages out of both queues, immediate and delayed,
  // deleting both payloads, while survivor's message in the second queue stays deliverable.
  handler.reset();

  EXPECT_EQ(2, deleted);
  EXPECT_EQ(0u, first.size());
  DrainDue(&second);
  EXPECT_EQ((std::vector<uint32_t>{3}), survivor.ids);
}

TEST(MessageQueueTest, DestroyedQueueDeletesThePayloadsItHolds) {
  std::atomic<int> deleted{0};
  Recorder recorder;
  {
    MessageQueue queue;
    queue.Post(&recorder, 1, new CountedData(&deleted));
    // A count of 2 shows that deleting the ScopedMessageData wrapper also deletes the CountedData
    // it holds.
    queue.PostDelayed(60000, &recorder, 2, new ScopedMessageData<CountedData>(new CountedData(&deleted)));
  }
  EXPECT_EQ(2, deleted);
}

TEST(MessageQueueTest, QuittingQueueDeliversWhatIsQueuedThenRefusesPosts) {
  std::atomic<int> deleted{0};
  MessageQueue queue;
  Recorder recorder;
  queue.Post(&recorder, 1);
  // After Quit, both posts below are refused and their payloads deleted at once, the delayed one
  // as well as the immediate one.
  queue.Quit();
  EXPECT_TRUE(queue.IsQuitting());

  queue.Post(&recorder, 2, new CountedData(&deleted));
  queue.PostDelayed(10, &recorder, 3, new CountedData(&deleted));
  EXPECT_EQ(2, deleted);

  Message msg;
  // Get without a wait argument still hands over the message queued before the quit.
  ASSERT_TRUE(queue.Get(&msg));
  queue.Dispatch(&msg);
  EXPECT_FALSE(queue.Get(&msg));  // returns at once although the wait is unlimited
  EXPECT_EQ((std::vector<uint32_t>{1}), recorder.ids);

  // Restart lifts the quitting state so the queue can be used again.
  queue.Restart();
  EXPECT_FALSE(queue.IsQuitting());
}

class CountingHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    ++count;
    delete msg->pdata;
  }
  int count = 0;
};

TEST(MessageQueueTest, PostsFromManyThreadsWakeTheWaitingReader) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::atomic<int> deleted{0};
  MessageQueue queue;
  CountingHandler handler;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        // Odd i posts at once and even i with a 1 ms delay, so the reader sees both kinds; 4
        // threads times 500 makes 2000 messages.
        if (i % 2)
          queue.Post(&handler, 1, new CountedData(&deleted));
        else
          queue.PostDelayed(1, &handler, 2, new CountedData(&deleted));
      }
    });
  }
  // Get without a timeout blocks, so the loop depends on each post waking it, and it stops at the
  // 2000th dispatch so it never blocks on an empty queue.
  Message msg;
  while (handler.count < kThreads * kEach && queue.Get(&msg)) queue.Dispatch(&msg);
  // Joining after the drain is enough because every post was already counted as dispatched.
  for (std::thread& poster : posters) poster.join();

  EXPECT_EQ(kThreads * kEach, handler.count);
  EXPECT_EQ(kThreads * kEach, deleted);
}

TEST(MessageQueueTest, PostsRacingAQuitAreQueuedBeforeItOrDroppedAfterIt) {
  // A quit followed by a clear must leave no payload behind: a post either lands before the
  // quit, and the clear deletes it, or it is dropped and deleted at once.
  for (int round = 0; round < 20; ++round) {
    MessageQueue queue;
    Recorder handler;
    std::atomic<int> deleted{0};
    std::atomic<int> posted{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&] {
        while (!stop) {
          queue.Post(&handler, 1, new CountedData(&deleted));
          ++posted;
        }
      });
    }
    while (posted < 100) std::this_thread::yield();
    // At least 100 posts have landed, so the quit races posters that are still running.
    queue.Quit();
    queue.Clear(&handler);
    // Stop is raised only after Clear, so posts keep arriving after the quit and must each be
    // refused.
    stop = true;
    for (std::thread& poster : posters) poster.join();
    // Every counted post was deleted either by Clear or by refusal, and nothing is left queued.
    EXPECT_EQ(posted.load(), deleted.load());
    EXPECT_EQ(0u, queue.size());
  }
}

}  // namespace
}  // namespace talk_base
