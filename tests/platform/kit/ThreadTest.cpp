#include <talk_base/Event.h>
#include <talk_base/ScopedMessageData.h>
#include <talk_base/Thread.h>
#include <talk_base/ThreadManager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace talk_base {
namespace {

// Notes on which thread each message ran and lets a waiter know.
class ThreadRecorder : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.push_back(Thread::Current());
      ids.push_back(msg->message_id);
    }
    delete msg->pdata;
    handled.Set();
  }
  std::mutex mutex;
  std::vector<Thread*> threads;
  std::vector<uint32_t> ids;
  Event handled{false, false};
};

// A server that only wakes up, and tells how it was waited on and when it goes.
class ProbeServer : public SocketServer {
 public:
  explicit ProbeServer(std::atomic<bool>* destroyed) : destroyed_(destroyed) {}
  ~ProbeServer() override { *destroyed_ = true; }
  Socket* CreateSocket(int) override { return nullptr; }
  AsyncSocket* CreateAsyncSocket(int) override { return nullptr; }
  bool Wait(int cms, bool process_io) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      waits.push_back(cms);
      io_flags.push_back(process_io);
    }
    entered.Set();
    wake_.Wait(cms);
    return true;
  }
  void WakeUp() override { wake_.Set(); }

  std::mutex mutex;
  std::vector<int> waits;
  std::vector<bool> io_flags;
  Event entered{true, false};

 private:
  std::atomic<bool>* destroyed_;
  Event wake_{false, false};
};

TEST(ThreadTest, StartedThreadRunsPostedMessagesOnItselfUntilStopped) {
  Thread thread;
  ThreadRecorder recorder;
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Start());

  thread.Post(&recorder, 7);
  ASSERT_TRUE(recorder.handled.Wait(10000));
  thread.Stop();

  std::lock_guard<std::mutex> lock(recorder.mutex);
  EXPECT_EQ((std::vector<uint32_t>{7}), recorder.ids);
  EXPECT_EQ(&thread, recorder.threads[0]);
  EXPECT_NE(&thread, Thread::Current());
}

TEST(ThreadTest, IdleThreadWaitsInItsSocketServerAndStopWakesIt) {
  std::atomic<bool> destroyed{false};
  {
    Thread thread;
    ProbeServer* server = new ProbeServer(&destroyed);
    thread.set_socketserver(server);
    EXPECT_EQ(server, thread.socketserver());
    ThreadRecorder recorder;
    thread.PostDelayed(60000, &recorder, 1);
    ASSERT_TRUE(thread.Start());
    thread.Post(&recorder, 2);
    ASSERT_TRUE(recorder.handled.Wait(10000));
    ASSERT_TRUE(server->entered.Wait(10000));  // idle, waiting in the server
    thread.Stop();  // would hang if the wait in the server were not woken

    std::lock_guard<std::mutex> lock(server->mutex);
    ASSERT_FALSE(server->waits.empty());
    for (int cms : server->waits) {
      EXPECT_GT(cms, 0);  // bounded by the delayed message, never a busy poll
      EXPECT_LE(cms, 60000);
    }
    for (bool io : server->io_flags) EXPECT_TRUE(io);
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);  // the thread owned the server it was given
}

TEST(ThreadTest, SettingAServerDeletesTheOneOwnedBefore) {
  std::atomic<bool> first_destroyed{false}, second_destroyed{false};
  Thread thread;
  thread.set_socketserver(new ProbeServer(&first_destroyed));
  thread.set_socketserver(new ProbeServer(&second_destroyed));
  EXPECT_TRUE(first_destroyed);
  EXPECT_FALSE(second_destroyed);
}

// Joins or stops the thread it runs on from one of that thread's messages.
class SelfJoiner : public MessageHandler {
 public:
  explicit SelfJoiner(Thread* thread) : thread_(thread) {}
  void OnMessage(Message* msg) override {
    if (msg->message_id == 0)
      thread_->Join();
    else
      thread_->Stop();
    returned.Set();
  }
  Event returned{false, false};

 private:
  Thread* thread_;
};

TEST(ThreadTest, JoinAndStopOnTheThreadItselfReturnAndAnOuterStopJoinsIt) {
  Thread thread;
  SelfJoiner joiner(&thread);
  ASSERT_TRUE(thread.Start());
  thread.Post(&joiner, 0);
  ASSERT_TRUE(joiner.returned.Wait(10000));  // would deadlock waiting for itself
  thread.Post(&joiner, 1);
  ASSERT_TRUE(joiner.returned.Wait(10000));
  EXPECT_FALSE(thread.Start());  // not joined yet: the stop ran on the thread
  thread.Stop();
  thread.Restart();
  EXPECT_TRUE(thread.Start());  // joined: the object can run a thread again
  thread.Stop();
}

// A thread body like a listener's: loops until its queue quits.
class LoopingThread : public Thread {
 public:
  ~LoopingThread() override { Stop(); }
  void Run() override {
    while (!IsQuitting()) {
      ProcessMessages(kForever);
      ++rounds;
    }
  }
  std::atomic<int> rounds{0};
};

TEST(ThreadTest, OverriddenRunEndsOnStop) {
  LoopingThread thread;
  EXPECT_TRUE(thread.SetName("Looper"));
  EXPECT_EQ("Looper", thread.name());
  ThreadRecorder recorder;
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.SetName("Other"));
  thread.Post(&recorder, 1);
  ASSERT_TRUE(recorder.handled.Wait(10000));  // the loop runs
  thread.Stop();
  EXPECT_EQ(1, thread.rounds);
  EXPECT_EQ("Looper", thread.name());

  Thread named;
  int object = 0;
  ASSERT_TRUE(named.SetName("Worker", &object));
  EXPECT_EQ(0u, named.name().find("Worker 0x"));
  EXPECT_EQ(std::string::npos, named.name().find("0x0x"));
}

TEST(ThreadTest, ProcessMessagesForAWhileReturnsTrueAndOnQuitFalse) {
  Thread* current = Thread::Current();
  ThreadRecorder recorder;
  current->Post(&recorder, 1);
  EXPECT_TRUE(current->ProcessMessages(10));
  EXPECT_EQ((std::vector<uint32_t>{1}), recorder.ids);

  std::thread quitter([current] { current->Quit(); });
  EXPECT_FALSE(current->ProcessMessages(kForever));
  quitter.join();
  current->Restart();
}

TEST(ThreadTest, CurrentWrapsAThreadOnceAndTheWrappingOutlivesIt) {
  Thread* main_thread = Thread::Current();
  EXPECT_EQ(main_thread, ThreadManager::CurrentThread());
  EXPECT_TRUE(main_thread->IsCurrent());

  std::atomic<int> deleted{0};
  Thread* wrapped = nullptr;
  Event ready(true, false), posted(true, false);
  ThreadRecorder recorder;
  std::thread worker([&] {
    wrapped = Thread::Current();
    EXPECT_EQ(wrapped, ThreadManager::CurrentThread());
    ready.Set();
    posted.Wait(-1);
    // Another thread posted to this thread's queue; this thread processes it.
    Message msg;
    ASSERT_TRUE(wrapped->Get(&msg, 10000));
    wrapped->Dispatch(&msg);
  });
  ASSERT_TRUE(ready.Wait(10000));
  EXPECT_NE(main_thread, wrapped);
  wrapped->Post(&recorder, 1);
  posted.Set();
  worker.join();
  EXPECT_EQ((std::vector<Thread*>{wrapped}), recorder.threads);

  // The thread has ended; its queue still takes posts, and the handler's end clears them.
  struct Payload : MessageData {
    explicit Payload(std::atomic<int>* d) : d(d) {}
    ~Payload() override { ++*d; }
    std::atomic<int>* d;
  };
  wrapped->PostDelayed(60000, &recorder, 2, new Payload(&deleted));
  EXPECT_EQ(1u, wrapped->size());
  wrapped->Clear(&recorder);
  EXPECT_EQ(1, deleted);
}

TEST(ThreadTest, UnwrappedThreadGetsAFreshWrappingAndLosesItsMessages) {
  std::atomic<int> deleted{0};
  struct Payload : MessageData {
    explicit Payload(std::atomic<int>* d) : d(d) {}
    ~Payload() override { ++*d; }
    std::atomic<int>* d;
  };
  ThreadRecorder recorder;
  std::thread worker([&] {
    Thread* first = Thread::Current();
    first->PostDelayed(60000, &recorder, 1, new Payload(&deleted));
    ThreadManager::UnwrapCurrentThread();
    EXPECT_EQ(1, deleted);
    EXPECT_NE(nullptr, Thread::Current());
    ThreadManager::UnwrapCurrentThread();
    ThreadManager::UnwrapCurrentThread();  // nothing left to unwrap
  });
  worker.join();
  EXPECT_EQ(1, deleted);
}

}  // namespace
}  // namespace talk_base
