/*
 * Tests QvIPCChannelCreator, the listener that accepts loopback connections and hands each one as
 * a QvStream to the receivers on SignalNewChannel, together with its CreateChannel client side and
 * ListenerRegistry. ListenerTest builds one listener per test on a free port. Run calls Listen,
 * connects a receiver and then calls Start; after that, receivers run on the listener's thread and
 * report back through promises, events or a mutex. The fixture's destructor disconnects the
 * receivers and then either calls ReleaseInstance, when this listener is the registered instance,
 * or deletes it. Tests that release or delete the listener themselves therefore set listener_ to
 * null.
 */
#include "common/CommandFrameHeader.h"
#include "common/ListenerRegistry.h"
#include "common/QvIPCChannelCreator.h"
#include "common/QvLanStream.h"
#include "common/QvSocketManager.h"

#include "ListenProbe.h"
#include "LoopbackClient.h"
#include "TempMachine.h"

#include <talk_base/Event.h>
#include <talk_base/LogCapture.h>
#include <talk_base/SocketFactory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <memory>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using talk_base::SR_SUCCESS;

// The SyncRead time-out, in seconds, that receivers use when they read frames.
const int kReadSeconds = 10;

// A receiver of the listener's channels; serve runs on the listener thread.
class Receiver : public sigslot::has_slots<> {
 public:
  explicit Receiver(std::function<void(QvStream*)> serve) : serve_(std::move(serve)) {}
  // Called on the listener thread, so anything serve_ touches in the test must be synchronised.
  void OnNewChannel(QvStream* stream) { serve_(stream); }

 private:
  std::function<void(QvStream*)> serve_;
};

// A socket factory that has no sockets to give.
class NoSocketFactory : public talk_base::SocketFactory {
 public:
  // Returning nullptr makes CreateChannel's socket creation fail.
  talk_base::Socket* CreateSocket(int) override { return nullptr; }
  talk_base::AsyncSocket* CreateAsyncSocket(int) override { return nullptr; }
};

// Example: body "ping" gives a header of CommandFrameHeader::kSize bytes with length 4, followed
// by "ping". The length field is the body size cast to 16 bits.
std::string Frame(uint16_t type, const std::string& body) {
  uint8_t header[CommandFrameHeader::kSize];
  CommandFrameHeader frame;
  frame.type = type;
  frame.length = static_cast<uint16_t>(body.size());
  frame.Write(header);
  return std::string(reinterpret_cast<char*>(header), sizeof(header)) + body;
}

// Reads one frame from the stream as a command handler does; empty when that fails.
bool ReadFrame(QvStream* stream, CommandFrameHeader* frame, std::string* body) {
  uint8_t header[CommandFrameHeader::kSize] = {};
  size_t count = 0;
  int error = 0;
  // The header is read first, then exactly frame->length body bytes, each read bounded by
  // kReadSeconds.
  if (stream->SyncRead(header, sizeof(header), &count, &error, kReadSeconds, 0) != SR_SUCCESS) {
    return false;
  }
  *frame = CommandFrameHeader::Read(header);
  // The body is sized to the announced length before the second read fills it.
  body->assign(frame->length, '\0');
  return stream->SyncRead(&(*body)[0], frame->length, &count, &error, kReadSeconds, 0) ==
         SR_SUCCESS;
}

// Counts the entries of a directory. The tests use it on /proc/self/task for threads and
// /proc/self/fd for open handles.
size_t CountEntries(const char* directory) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                           std::filesystem::directory_iterator()));
}

class ListenerTest : public test_support::MachineTest {
 protected:
  // FreePort releases its port before the listener binds it, so the listener takes a port that was
  // free a moment earlier.
  ListenerTest() : port_(LoopbackClient::FreePort()), listener_(new QvIPCChannelCreator(port_)) {}

  ~ListenerTest() override {
    if (listener_) {
      // Receivers are dropped from the signal before the listener goes away.
      listener_->SignalNewChannel.disconnect_all();
    }
    // A listener that is registered is stopped through ReleaseInstance. One that never registered,
    // or whose Listen failed, is deleted directly.
    if (listener_ && QvIPCChannelCreator::GetInstance() == listener_) {
      QvIPCChannelCreator::ReleaseInstance();
    } else {
      delete listener_;
    }
  }

  // Listens and runs with receiver connected.
  void Run(Receiver* receiver) {
    // Listen comes first; if it fails, the test ends here. The receiver is connected before Start,
    // so no accepted connection can arrive while the signal is still empty.
    ASSERT_TRUE(listener_->Listen());
    if (receiver) {
      listener_->SignalNewChannel.connect(receiver, &Receiver::OnNewChannel);
    }
    ASSERT_TRUE(listener_->Start());
  }

  talk_base::LogCapture log_;
  int port_;
  QvIPCChannelCreator* listener_;
};

TEST_F(ListenerTest, ReceiverReadsAFrameAndAnswersOnTheStream) {
  std::promise<std::string> served;
  Receiver receiver([&](QvStream* stream) {
    CommandFrameHeader frame;
    std::string body;
    // Answers only a request frame, echoing its body inside a reply frame.
    if (ReadFrame(stream, &frame, &body) && frame.type == CMD_FRAME_REQUEST) {
      const std::string reply = Frame(CMD_FRAME_REPLY, "<QvMsg reply=\"" + body + "\"/>");
      size_t written = 0;
      int error = 0;
      stream->SyncWriteAll(reply.data(), static_cast<int32_t>(reply.size()), &written, &error);
    }
    // The value is set after the reply is written, so the test's get() below returns only once the
    // answer has been sent.
    served.set_value(body);
    delete stream;
  });
  Run(&receiver);
  EXPECT_EQ(listener_, QvIPCChannelCreator::GetInstance());

  LoopbackClient client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send(Frame(CMD_FRAME_REQUEST, "ping")));
  const std::string expected = Frame(CMD_FRAME_REPLY, "<QvMsg reply=\"ping\"/>");
  // Reads exactly the length of the expected frame, waiting up to 5 s between pieces.
  EXPECT_EQ(expected, client.Receive(expected.size(), 5000));
  EXPECT_EQ("ping", served.get_future().get());
  // The receiver deleted the stream, which closed the connection.
  EXPECT_TRUE(client.SeesClose(5000));
  EXPECT_TRUE(log_.Contains("IPC Channel creator runing!!"));
}

TEST_F(ListenerTest, ListensOnLoopbackOnlyWithBacklogOf20) {
  Run(nullptr);
  EXPECT_EQ("QvIPCChannelCreator", listener_->name());
  std::vector<ListenProbe::Listener> sockets;
  if (ListenProbe::Find(port_, &sockets)) {
    ASSERT_EQ(1u, sockets.size());
    EXPECT_EQ("127.0.0.1", sockets[0].address);
    EXPECT_EQ(20u, sockets[0].backlog);
  }
  // -1 means the machine has no non-loopback IPv4 address, so there is nothing to check. Otherwise
  // the connection must be refused, because the listener is bound to loopback only.
  const int refused = ListenProbe::ConnectFromOtherAddress(port_);
  if (refused != -1) {
    EXPECT_EQ(ECONNREFUSED, refused);
  }
}

TEST_F(ListenerTest, FailedBindLeavesTheListenerUnregistered) {
  ASSERT_TRUE(listener_->Listen());
  // The port is already held by listener_, so the second listener's bind fails and it logs the
  // exact error line checked below.
  QvIPCChannelCreator second(port_);
  EXPECT_FALSE(second.Listen());
  const auto records = log_.Records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const talk_base::LogRecord& r) {
    return r.severity == talk_base::LS_ERROR &&
           r.message == "Channel Creator Reception listen on " + std::to_string(port_) + " Failed";
  }));
  // The failed Listen left the first listener as the registered instance.
  EXPECT_EQ(listener_, QvIPCChannelCreator::GetInstance());
  // A registered listener that its owner deletes is no longer the instance.
  delete listener_;
  listener_ = nullptr;
  EXPECT_EQ(nullptr, QvIPCChannelCreator::GetInstance());
}

TEST_F(ListenerTest, AcceptedSocketsGetTheChannelOptions) {
  std::promise<std::vector<int>> options;
  Receiver receiver([&](QvStream* stream) {
    talk_base::AsyncSocket* socket = static_cast<QvLanStream*>(stream)->GetSocket();
    std::vector<int> values;
    // The options are read on the accepted socket from the listener thread. The expected values
    // are NODELAY 0 and send and receive buffers of 0x10000 each.
    for (const auto option : {talk_base::Socket::OPT_NODELAY, talk_base::Socket::OPT_SNDBUF,
                              talk_base::Socket::OPT_RCVBUF}) {
      int value = -1;
      socket->GetOption(option, &value);
      values.push_back(value);
    }
    options.set_value(values);
    delete stream;
  });
  Run(&receiver);
  LoopbackClient client(port_);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ((std::vector<int>{0, 0x10000, 0x10000}), options.get_future().get());
}

TEST_F(ListenerTest, EveryReceiverGetsTheStreamInConnectionOrder) {
  std::mutex mutex;
  std::vector<std::pair<int, QvStream*>> calls;
  // Starts unset; the owner sets it once it has finished with the stream.
  talk_base::Event served(true, false);
  Receiver first([&](QvStream* stream) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.emplace_back(1, stream);
  });
  Receiver owner([&](QvStream* stream) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      calls.emplace_back(2, stream);
    }
    // Only the owner deletes the stream. The first receiver just records the pointer, so both
    // calls see the same live object.
    delete stream;
    served.Set();
  });
  // first is connected before Run connects owner, so the signal must call first before owner for
  // the same stream.
  listener_->SignalNewChannel.connect(&first, &Receiver::OnNewChannel);
  Run(&owner);
  LoopbackClient client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(served.Wait(5000));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(1, calls[0].first);
  EXPECT_EQ(2, calls[1].first);
  EXPECT_EQ(calls[0].second, calls[1].second);
}

// A connection that arrives while no receiver is connected is closed, and the closure is logged. A
// receiver connected afterwards must still get the next connection, which shows the listener kept
// accepting.
TEST_F(ListenerTest, ConnectionWithoutReceiverIsClosedAndTheListenerGoesOn) {
  Run(nullptr);
  LoopbackClient unserved(port_);
  ASSERT_TRUE(unserved.connected());
  EXPECT_TRUE(unserved.SeesClose(5000));
  EXPECT_TRUE(log_.Contains("no receiver for a new channel, connection closed"));

  talk_base::Event served(true, false);
  Receiver receiver([&](QvStream* stream) {
    delete stream;
    served.Set();
  });
  listener_->SignalNewChannel.connect(&receiver, &Receiver::OnNewChannel);
  LoopbackClient client(port_);
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(served.Wait(5000));
}

TEST_F(ListenerTest, ReleaseInstanceStopsOnceAndThenDoesNothing) {
  // Releasing when nothing is registered must do nothing.
  QvIPCChannelCreator::ReleaseInstance();  // nothing registered yet
  Run(nullptr);
  QvIPCChannelCreator::ReleaseInstance();
  // Set to null so the fixture's destructor does not release or delete the listener a second time.
  listener_ = nullptr;
  EXPECT_EQ(nullptr, QvIPCChannelCreator::GetInstance());
  EXPECT_TRUE(log_.Contains("Channel creator quit msg loop!"));
  // A further release after the instance is gone must also do nothing.
  QvIPCChannelCreator::ReleaseInstance();
  // The listening socket went with the listener.
  LoopbackClient client(port_);
  EXPECT_FALSE(client.connected());
}

// The process's thread count once it has held still for 100 ms (at most about 2 s): a joined
// thread has signalled its end but may take a moment more to leave the process.
size_t SettledThreadCount() {
  // Samples every 10 ms until the count has stayed the same on 10 samples in a row (100 ms),
  // capped at 200 rounds (about 2 s). Example: 5, 4, then ten more 4s returns 4.
  size_t count = CountEntries("/proc/self/task");
  for (int still = 0, round = 0; still < 10 && round < 200; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t now = CountEntries("/proc/self/task");
    still = now == count ? still + 1 : 0;
    count = now;
  }
  return count;
}

TEST_F(ListenerTest, StoppedListenerLeavesNoThreadOrHandleBehind) {
  const int port = LoopbackClient::FreePort();
  // Listens, serves one connection and is released again.
  auto cycle = [port] {
    QvIPCChannelCreator* listener = new QvIPCChannelCreator(port);
    ASSERT_TRUE(listener->Listen());
    talk_base::Event served(true, false);
    Receiver receiver([&](QvStream* stream) {
      delete stream;
      served.Set();
    });
    listener->SignalNewChannel.connect(&receiver, &Receiver::OnNewChannel);
    ASSERT_TRUE(listener->Start());
    {
      LoopbackClient client(port);
      ASSERT_TRUE(client.connected());
      ASSERT_TRUE(served.Wait(5000));
      EXPECT_TRUE(client.SeesClose(5000));
    }
    // The receiver is local to the lambda, so it is disconnected before the release.
    listener->SignalNewChannel.disconnect_all();
    QvIPCChannelCreator::ReleaseInstance();
  };
  // The first cycle may set up what the process keeps for every later socket.
  cycle();
  const size_t threads = SettledThreadCount();
  const size_t handles = CountEntries("/proc/self/fd");
  cycle();
  // A second full cycle must bring the thread and handle counts back to the baseline taken after
  // the first cycle.
  EXPECT_EQ(threads, SettledThreadCount());
  EXPECT_EQ(handles, CountEntries("/proc/self/fd"));
}

// The receiver blocks in SyncRead for up to 10 s. The late thread sends 300 ms after serving has
// been set, while ReleaseInstance is already running. finished being true right after the release
// shows that the release waited for the receiver to return, and the reply must still reach the
// client.
TEST_F(ListenerTest, StopWaitsForTheConnectionBeingServed) {
  talk_base::Event serving(true, false);
  std::atomic<bool> finished(false);
  Receiver receiver([&](QvStream* stream) {
    serving.Set();
    char request[6];
    size_t count = 0;
    int error = 0;
    if (stream->SyncRead(request, sizeof(request), &count, &error, kReadSeconds, 0) ==
        SR_SUCCESS) {
      stream->SyncWriteAll("done", 4, &count, &error);
    }
    delete stream;
    finished = true;
  });
  Run(&receiver);
  LoopbackClient client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(serving.Wait(5000));
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.Send("abcdef");
  });
  listener_->SignalNewChannel.disconnect_all();
  QvIPCChannelCreator::ReleaseInstance();
  listener_ = nullptr;
  EXPECT_TRUE(finished);
  late.join();
  EXPECT_EQ("done", client.Receive(4, 5000));
}

TEST_F(ListenerTest, CreateChannelConnectsTheClientSide) {
  Receiver receiver([&](QvStream* stream) {
    size_t written = 0;
    int error = 0;
    stream->SyncWriteAll("hello", 5, &written, &error);
    delete stream;
  });
  Run(&receiver);
  // The client side is built on a real socket manager, and its connect bounds the stream's
  // options.
  QvSocketManager manager;
  std::unique_ptr<QvStream> stream(
      QvIPCChannelCreator::CreateChannel(&manager, talk_base::SocketAddress("127.0.0.1", port_)));
  ASSERT_TRUE(stream);
  EXPECT_TRUE(log_.Contains("Socket::OPT_KEEPALIVE_TCP not supported."));
  talk_base::AsyncSocket* socket = static_cast<QvLanStream*>(stream.get())->GetSocket();
  std::vector<int> values;
  for (const auto option : {talk_base::Socket::OPT_NODELAY, talk_base::Socket::OPT_KEEPALIVE,
                            talk_base::Socket::OPT_RCVBUF, talk_base::Socket::OPT_SNDBUF}) {
    int value = -1;
    socket->GetOption(option, &value);
    values.push_back(value);
  }
  EXPECT_EQ((std::vector<int>{0, 1, 1048576, 1048576}), values);
  char buffer[5];
  size_t count = 0;
  int error = 0;
  // The argument 5 is the read time-out in seconds.
  EXPECT_EQ(SR_SUCCESS, stream->SyncRead(buffer, 5, &count, &error, 5, 0));
  EXPECT_EQ("hello", std::string(buffer, count));
  stream.reset();

  // Nothing listens on a fresh free port, so the connect fails and CreateChannel returns null with
  // the "Connect fail" log.
  const talk_base::SocketAddress nobody("127.0.0.1", LoopbackClient::FreePort());
  EXPECT_EQ(nullptr, QvIPCChannelCreator::CreateChannel(&manager, nobody));
  const auto records = log_.Records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const talk_base::LogRecord& r) {
    return r.message == "QvIPCChannelCreator::CreateChannel: Connect fail";
  }));

  // A factory that gives no socket makes CreateChannel fail before any connect is tried.
  NoSocketFactory none;
  EXPECT_EQ(nullptr, QvIPCChannelCreator::CreateChannel(&none, nobody));
  EXPECT_TRUE(log_.Contains("QvIPCChannelCreator::CreateChannel: Create aync socket fail"));
}

TEST_F(ListenerTest, CreateChannelWaitsForAListenerSlowToAnswer) {
  // The handshake completes only once the listener makes room, seconds later: a connect that
  // waited milliseconds, or a few seconds, would have given up by then.
  StuckListener stuck;
  ASSERT_TRUE(stuck.full());
  std::thread room([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    stuck.AcceptOne();
  });
  QvSocketManager manager;
  std::unique_ptr<QvStream> stream(QvIPCChannelCreator::CreateChannel(
      &manager, talk_base::SocketAddress("127.0.0.1", stuck.port())));
  // Joined before the check, so the room thread does not outlive stuck.
  room.join();
  EXPECT_TRUE(stream);
}

// Records what the registry tells it.
class RecordingListener : public ListenerRegistry::Listener {
 public:
  // Appends "name:key=value" to a shared list, so the tests can check the order of calls across
  // listeners.
  explicit RecordingListener(std::vector<std::string>* calls, const std::string& name)
      : calls_(calls), name_(name) {}
  void OnNotify(const std::string& key, int value) override {
    calls_->push_back(name_ + ":" + key + "=" + std::to_string(value));
  }

 private:
  std::vector<std::string>* calls_;
  std::string name_;
};

class ListenerRegistryTest : public test_support::MachineTest {};

// The registry is a process-wide singleton. Listeners of a key are notified in the order they were
// added; removing a pair that was never added, or notifying a key with no listeners, changes
// nothing.
TEST_F(ListenerRegistryTest, NotifiesTheListenersOfAKey) {
  ListenerRegistry* registry = ListenerRegistry::GetInstance();
  EXPECT_EQ(registry, ListenerRegistry::GetInstance());
  std::vector<std::string> calls;
  RecordingListener first(&calls, "first");
  RecordingListener second(&calls, "second");
  RecordingListener other(&calls, "other");
  EXPECT_TRUE(registry->Add("volume", &first));
  EXPECT_TRUE(registry->Add("volume", &second));
  EXPECT_TRUE(registry->Add("mute", &other));

  registry->Notify("volume", 5);
  EXPECT_EQ((std::vector<std::string>{"first:volume=5", "second:volume=5"}), calls);

  calls.clear();
  registry->Remove("mute", &first);  // not under that key: nothing changes
  registry->Remove("volume", &first);
  registry->Notify("volume", -1);
  registry->Notify("none", 1);
  EXPECT_EQ((std::vector<std::string>{"second:volume=-1"}), calls);

  // The listeners live on the stack, so they must leave the singleton before the test returns.
  registry->Remove("volume", &second);
  registry->Remove("mute", &other);
}

}  // namespace
