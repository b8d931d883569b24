/*
 * Tests sigslot signals: emission order, disconnection, the lifetime of either end, changes made
 * from inside an emission, virtual slots behind another base, self-connection, copied receivers
 * and a multi-threaded signal. Receiver journals each call as name and arguments into a shared
 * vector, so one comparison checks both which slots ran and their order. Meddler is always
 * connected first, so its change lands mid-emission before the receivers connected after it.
 */
#include <sigslot/sigslot.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes "<name>:<arguments>" into a shared journal for every call.
class Receiver : public sigslot::has_slots<> {
 public:
  // The journal is borrowed and must outlive the receiver.
  Receiver(std::string name, std::vector<std::string>* journal)
      : name_(std::move(name)), journal_(journal) {}

  void OnOne(int a) { journal_->push_back(name_ + ":" + std::to_string(a)); }
  void OnTwo(int a, std::string b) { journal_->push_back(name_ + ":" + std::to_string(a) + b); }
  // Journals the sum, so arguments 1, 2 and 3 give "b:6".
  void OnThree(int a, int b, int c) {
    journal_->push_back(name_ + ":" + std::to_string(a + b + c));
  }
  void OnOther(int a) { journal_->push_back(name_ + "-other:" + std::to_string(a)); }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::vector<std::string>* journal_;
};

TEST(SigslotTest, EmissionCallsEveryReceiverInConnectionOrder) {
  std::vector<std::string> journal;
  Receiver a("a", &journal), b("b", &journal);
  sigslot::signal1<int> one;
  sigslot::signal2<int, std::string> two;
  sigslot::signal3<int, int, int> three;
  // b is connected first and so runs first; a holds two different slots on this one signal and
  // both are called.
  one.connect(&b, &Receiver::OnOne);
  one.connect(&a, &Receiver::OnOne);
  one.connect(&a, &Receiver::OnOther);
  two.connect(&a, &Receiver::OnTwo);
  three.connect(&b, &Receiver::OnThree);

  one(1);
  // emit and the call operator emit alike.
  two.emit(2, "x");
  three(1, 2, 3);

  EXPECT_EQ((std::vector<std::string>{"b:1", "a:1", "a-other:1", "a:2x", "b:6"}), journal);
}

TEST(SigslotTest, DisconnectDropsEveryConnectionOfOneReceiver) {
  std::vector<std::string> journal;
  Receiver a("a", &journal), b("b", &journal);
  sigslot::signal1<int> signal;
  signal.connect(&a, &Receiver::OnOne);
  signal.connect(&b, &Receiver::OnOne);
  signal.connect(&a, &Receiver::OnOther);

  // Disconnecting by receiver drops both of a's slots and leaves b.
  signal.disconnect(&a);
  signal(1);
  EXPECT_EQ((std::vector<std::string>{"b:1"}), journal);

  // After disconnect_all the signal is empty and a later emission adds nothing, leaving the
  // journal at one entry.
  signal.disconnect_all();
  EXPECT_TRUE(signal.is_empty());
  signal(2);
  EXPECT_EQ(1u, journal.size());
}

TEST(SigslotTest, DestroyingEitherSideDropsTheConnection) {
  std::vector<std::string> journal;
  sigslot::signal1<int> signal;
  {
    Receiver gone("gone", &journal);
    signal.connect(&gone, &Receiver::OnOne);
  }
  // The receiver's end removed its connection, so the emission below reaches no one.
  EXPECT_TRUE(signal.is_empty());
  signal(1);

  Receiver survivor("survivor", &journal);
  {
    // The signal dies first; survivor then connects to another signal, and only that emission
    // shows up in the journal.
    sigslot::signal1<int> short_lived;
    short_lived.connect(&survivor, &Receiver::OnOne);
  }
  // The receiver no longer knows the signal: connecting elsewhere and dying must not touch it.
  sigslot::signal1<int> other;
  other.connect(&survivor, &Receiver::OnOne);
  other(3);
  EXPECT_EQ((std::vector<std::string>{"survivor:3"}), journal);
}

// More signals than a receiver makes room for at first, one of them connected twice: each
// that dies leaves the receiver, and the receiver's end leaves the others empty.
TEST(SigslotTest, ReceiverOfManySignalsForgetsEachThatDies) {
  std::vector<std::string> journal;
  std::vector<std::unique_ptr<sigslot::signal1<int>>> signals;
  // Six signals, each heap-held so single ones can be destroyed mid-test.
  for (int i = 0; i < 6; ++i) signals.push_back(std::make_unique<sigslot::signal1<int>>());
  auto receiver = std::make_unique<Receiver>("r", &journal);
  for (auto& signal : signals) signal->connect(receiver.get(), &Receiver::OnOne);
  // signals[1] now holds two connections to the same receiver.
  signals[1]->connect(receiver.get(), &Receiver::OnOther);
  // With signals 1 and 4 gone, only emissions from 0, 2, 3 and 5 reach the journal.
  signals[1].reset();
  signals[4].reset();

  for (int i = 0; i < 6; ++i) {
    if (signals[i]) (*signals[i])(i);
  }
  EXPECT_EQ((std::vector<std::string>{"r:0", "r:2", "r:3", "r:5"}), journal);
  // The receiver's end must leave each of the four remaining signals empty.
  receiver.reset();
  for (auto& signal : signals) {
    if (signal) {
      EXPECT_TRUE(signal->is_empty());
    }
  }
}

// Does one thing to the signal while it emits.
class Meddler : public sigslot::has_slots<> {
 public:
  explicit Meddler(sigslot::signal1<int>* signal) : signal_(signal) {}
  void DisconnectSelf(int) {
    ++calls;
    // Disconnects during the emission it is part of.
    signal_->disconnect(this);
  }
  void DeleteVictim(int) {
    ++calls;
    // Destroys a receiver that is connected later in the same emission.
    victim.reset();
  }
  void ConnectLate(int) {
    ++calls;
    // Connects only while late is set, so each emission adds at most one connection.
    if (late) signal_->connect(late, &Receiver::OnOne);
  }
  void DisconnectAll(int) {
    ++calls;
    // Empties the signal while it is emitting.
    signal_->disconnect_all();
  }

  int calls = 0;
  std::unique_ptr<Receiver> victim;
  Receiver* late = nullptr;

 private:
  sigslot::signal1<int>* signal_;
};

TEST(SigslotTest, SlotDisconnectingItselfIsNotCalledAgainAndOthersStillAre) {
  std::vector<std::string> journal;
  sigslot::signal1<int> signal;
  Meddler meddler(&signal);
  Receiver after("after", &journal);
  signal.connect(&meddler, &Meddler::DisconnectSelf);
  signal.connect(&after, &Receiver::OnOne);

  signal(1);
  signal(2);

  // A single call shows the slot was skipped on the second emission, while after ran both times.
  EXPECT_EQ(1, meddler.calls);
  EXPECT_EQ((std::vector<std::string>{"after:1", "after:2"}), journal);
}

TEST(SigslotTest, ReceiverDestroyedDuringEmissionIsNotCalled) {
  std::vector<std::string> journal;
  sigslot::signal1<int> signal;
  Meddler meddler(&signal);
  meddler.victim = std::make_unique<Receiver>("victim", &journal);
  Receiver after("after", &journal);
  signal.connect(&meddler, &Meddler::DeleteVictim);
  signal.connect(meddler.victim.get(), &Receiver::OnOne);
  signal.connect(&after, &Receiver::OnOne);

  signal(1);

  // The victim sits between the meddler and after, yet its slot is skipped and after still runs.
  EXPECT_EQ((std::vector<std::string>{"after:1"}), journal);
}

TEST(SigslotTest, ReceiverConnectedDuringEmissionWaitsForTheNextOne) {
  std::vector<std::string> journal;
  sigslot::signal1<int> signal;
  Meddler meddler(&signal);
  Receiver late("late", &journal);
  meddler.late = &late;
  signal.connect(&meddler, &Meddler::ConnectLate);

  signal(1);
  EXPECT_TRUE(journal.empty());
  // Cleared so the second emission does not connect late again; late then runs exactly once, on
  // emission 2.
  meddler.late = nullptr;
  signal(2);
  EXPECT_EQ((std::vector<std::string>{"late:2"}), journal);
}

TEST(SigslotTest, DisconnectAllDuringEmissionStopsTheRest) {
  std::vector<std::string> journal;
  sigslot::signal1<int> signal;
  Meddler meddler(&signal);
  Receiver after("after", &journal);
  signal.connect(&meddler, &Meddler::DisconnectAll);
  signal.connect(&after, &Receiver::OnOne);

  signal(1);

  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(signal.is_empty());
}

// A receiver whose slots sit behind another base and are virtual: the signal must call
// the override, on the whole object.
class Tagged {
 public:
  virtual ~Tagged() = default;
  // plain keeps tag 40 and sees 40 + 2 = 42; overriding sets 50 and records -(50 + 2) = -52.
  int tag = 40;
};
// has_slots is the second base here, so its subobject may sit at a different address from the
// whole object.
class VirtualReceiver : public Tagged, public sigslot::has_slots<> {
 public:
  virtual void OnValue(int value) { seen.push_back(tag + value); }
  std::vector<int> seen;
};
class OverridingReceiver : public VirtualReceiver {
 public:
  void OnValue(int value) override { seen.push_back(-(tag + value)); }
};

TEST(SigslotTest, VirtualSlotBehindAnotherBaseCallsTheOverrideOnTheWholeObject) {
  sigslot::signal1<int> signal;
  VirtualReceiver plain;
  OverridingReceiver overriding;
  overriding.tag = 50;
  signal.connect(&plain, &VirtualReceiver::OnValue);
  // The member pointer names the base's virtual slot; virtual dispatch must still reach
  // OverridingReceiver's override.
  signal.connect(static_cast<VirtualReceiver*>(&overriding), &VirtualReceiver::OnValue);
  signal(2);
  EXPECT_EQ((std::vector<int>{42}), plain.seen);
  EXPECT_EQ((std::vector<int>{-52}), overriding.seen);
}

// A receiver of its own signal, as a stream that listens to its own events.
class SelfListener : public sigslot::has_slots<> {
 public:
  // Both ends of the connection live in one object and are torn down together.
  SelfListener() { SignalOwn.connect(this, &SelfListener::OnOwn); }
  void OnOwn(int value) { last = value; }
  sigslot::signal1<int> SignalOwn;
  int last = 0;
};

TEST(SigslotTest, ObjectConnectedToItsOwnSignalIsDestroyedCleanly) {
  auto listener = std::make_unique<SelfListener>();
  listener->SignalOwn(7);
  EXPECT_EQ(7, listener->last);
  listener.reset();  // the sanitizers report any use of the freed connection lists
}

TEST(SigslotTest, CopiedReceiverIsConnectedToTheSameSignals) {
  std::vector<std::string> journal;
  sigslot::signal1<int> signal;
  Receiver original("same", &journal);
  signal.connect(&original, &Receiver::OnOne);
  {
    // The copy joins every signal the original is on, so one emission journals twice; once the
    // copy is gone only the original is called.
    Receiver copy(original);
    signal(1);
    EXPECT_EQ((std::vector<std::string>{"same:1", "same:1"}), journal);
  }
  journal.clear();
  signal(2);
  EXPECT_EQ((std::vector<std::string>{"same:2"}), journal);
}

class Counter : public sigslot::has_slots<> {
 public:
  // Another thread may be emitting: leave every signal before this part of the object goes.
  ~Counter() override { disconnect_all(); }
  void OnValue(int value) { total += value; }
  // Atomic because emissions from the emitter thread write it.
  std::atomic<int> total{0};
};

TEST(SigslotTest, MultiThreadedSignalServesEmittersAndDisconnectsOnOtherThreads) {
  // Uses the multi_threaded_local policy, since connections change on this thread while the
  // emitter thread emits.
  sigslot::signal1<int, sigslot::multi_threaded_local> signal;
  Counter steady;
  signal.connect(&steady, &Counter::OnValue);
  std::atomic<bool> done{false};

  std::thread emitter([&] {
    for (int i = 0; i < 2000; ++i) signal(1);
    done = true;
  });
  // Receivers come and go on this thread while the other one emits.
  while (!done) {
    // Connected and disconnected explicitly within one iteration.
    Counter transient;
    signal.connect(&transient, &Counter::OnValue);
    signal.disconnect(&transient);
    // Dies still connected at the end of each iteration, so its destructor's disconnect_all must
    // remove it while emissions go on.
    Counter destroyed_connected;
    signal.connect(&destroyed_connected, &Counter::OnValue);
  }
  emitter.join();

  // steady gets exactly one call per emission, 2000 in all.
  EXPECT_EQ(2000, steady.total);
}

}  // namespace
