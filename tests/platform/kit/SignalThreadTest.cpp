/*
 * Tests the SignalThread lifecycle through GatedWork, whose DoWork blocks on an Event until the
 * test releases it and whose destructor sets a flag. The test thread pumps its own Thread's
 * messages to receive SignalWorkDone, and Watcher counts emissions and can call Destroy from
 * inside the slot. Cases cover a finished run, Destroy while the work is still blocked, Destroy
 * that waits, Destroy from the signal itself, and Destroy before Start.
 */
#include <talk_base/Event.h>
#include <talk_base/SignalThread.h>
#include <talk_base/Thread.h>

#include <gtest/gtest.h>

#include <atomic>

namespace talk_base {
namespace {

// Work that waits for a go-ahead, and tells when its object is gone.
class GatedWork : public SignalThread {
 public:
  GatedWork(Event* gate, std::atomic<bool>* deleted) : gate_(gate), deleted_(deleted) {}
  Thread* work_thread = nullptr;
  Thread* done_thread = nullptr;

 protected:
  // The destructor is protected, so the tests end objects through Destroy rather than delete.
  ~GatedWork() override { *deleted_ = true; }
  void DoWork() override {
    // Waits without limit; work_thread is recorded only after the gate opens, on the thread
    // running the work.
    gate_->Wait(-1);
    work_thread = Thread::Current();
  }
  void OnWorkDone() override { done_thread = Thread::Current(); }

 private:
  Event* gate_;
  std::atomic<bool>* deleted_;
};

class Watcher : public sigslot::has_slots<> {
 public:
  void OnDone(SignalThread* thread) {
    ++calls;
    last = thread;
    // Calls Destroy during the emission itself.
    if (destroy_in_slot) thread->Destroy(false);
  }
  int calls = 0;
  SignalThread* last = nullptr;
  bool destroy_in_slot = false;
};

// Processes the current thread's messages until the watcher was called or time runs out.
void AwaitSignal(const Watcher& watcher) {
  // Up to 1000 rounds of 10 ms bound the wait at roughly ten seconds.
  for (int i = 0; i < 1000 && watcher.calls == 0; ++i) Thread::Current()->ProcessMessages(10);
}

TEST(SignalThreadTest, WorkRunsElsewhereAndIsReportedOnTheCreatingThread) {
  Event gate(true, true);
  std::atomic<bool> deleted{false};
  GatedWork* work = new GatedWork(&gate, &deleted);
  Watcher watcher;
  work->SignalWorkDone.connect(&watcher, &Watcher::OnDone);
  work->Start();
  AwaitSignal(watcher);

  ASSERT_EQ(1, watcher.calls);
  EXPECT_EQ(work, watcher.last);
  // OnWorkDone ran on the creating thread and DoWork on another one.
  EXPECT_EQ(Thread::Current(), work->done_thread);
  EXPECT_NE(Thread::Current(), work->work_thread);
  work->Destroy(false);
  EXPECT_TRUE(deleted);
}

TEST(SignalThreadTest, DestroyWithoutWaitingDeletesLaterAndNeverSignals) {
  Event gate(true, false);
  std::atomic<bool> deleted{false};
  GatedWork* work = new GatedWork(&gate, &deleted);
  Watcher watcher;
  work->SignalWorkDone.connect(&watcher, &Watcher::OnDone);
  work->Start();
  work->Destroy(false);
  // Destroy without waiting returns while the work is still blocked, so the object survives until
  // the work ends and this thread processes messages.
  EXPECT_FALSE(deleted);
  gate.Set();
  for (int i = 0; i < 1000 && !deleted; ++i) Thread::Current()->ProcessMessages(10);
  EXPECT_TRUE(deleted);
  Thread::Current()->ProcessMessages(20);
  // Even after the work finished, a destroyed object emits nothing.
  EXPECT_EQ(0, watcher.calls);
}

TEST(SignalThreadTest, DestroyWaitingJoinsTheWork) {
  Event gate(true, false);
  std::atomic<bool> deleted{false};
  GatedWork* work = new GatedWork(&gate, &deleted);
  work->Start();
  gate.Set();
  // Waiting makes deletion complete by the time Destroy returns.
  work->Destroy(true);
  EXPECT_TRUE(deleted);
  Thread::Current()->ProcessMessages(20);  // no report of the deleted object arrives
}

TEST(SignalThreadTest, DestroyFromItsOwnSignalDeletesAfterTheEmission) {
  Event gate(true, true);
  std::atomic<bool> deleted{false};
  GatedWork* work = new GatedWork(&gate, &deleted);
  Watcher first, second;
  first.destroy_in_slot = true;
  work->SignalWorkDone.connect(&first, &Watcher::OnDone);
  work->SignalWorkDone.connect(&second, &Watcher::OnDone);
  work->Start();
  AwaitSignal(first);
  EXPECT_EQ(1, first.calls);
  // The second watcher is still called after the first destroyed the object in its slot, so
  // deletion comes after the emission ends.
  EXPECT_EQ(1, second.calls);
  EXPECT_TRUE(deleted);
}

TEST(SignalThreadTest, UnstartedWorkIsDeletedAtOnce) {
  Event gate(true, true);
  std::atomic<bool> deleted{false};
  (new GatedWork(&gate, &deleted))->Destroy(false);
  // Never started, the object is deleted inside Destroy.
  EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace talk_base
