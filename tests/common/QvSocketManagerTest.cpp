// The socket manager's passes over real loopback sockets: cursors, wake-ups, removal from
// other threads, the deferred close and failed connects.
#include "SocketLayerFixture.h"

#include "common/QvEventDispatcher.h"

#include <talk_base/SocketAddress.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using socket_layer_test::Peer;
using socket_layer_test::SocketLayerTest;

// Counts the passes that look at it (each asks it for a pending close once) and its events.
class CountingDispatcher : public QvEventDispatcher {
 public:
  explicit CountingDispatcher(QvSocketManager* manager) : QvEventDispatcher(manager) {}
  bool DeliverPendingClose() override {
    ++passes;
    return false;
  }
  void HandleEvent(uint32_t, int) override { ++handled; }

  int passes = 0;
  int handled = 0;
};

// A socket of the manager that tells when a pass selects it and when its deletion begins
// (the flags outlive it).
class ProbeSocket : public QvAsyncSocket {
 public:
  ProbeSocket(QvSocketManager* manager, std::atomic<bool>* selected, std::atomic<bool>* deleting)
      : QvAsyncSocket(socket(AF_INET, SOCK_STREAM, 0), manager),
        selected_(selected),
        deleting_(deleting) {
    Initialize();
  }
  // Leaves the manager here, before the bases' destructors change what a pass would call.
  ~ProbeSocket() override {
    *deleting_ = true;
    Close();
  }
  uint32_t GetWantedEvents() override {
    *selected_ = true;
    return QvAsyncSocket::GetWantedEvents();
  }

 private:
  std::atomic<bool>* selected_;
  std::atomic<bool>* deleting_;
};

// Waits up to about five seconds for the flag; whether it was set.
bool AwaitFlag(const std::atomic<bool>& flag) {
  for (int waited = 0; waited < 5000 && !flag; ++waited) Sleep(1);
  return flag;
}

// A plain Winsock listener outside the layer, for handles the layer adopts later.
class RawListener {
 public:
  RawListener() : s_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(s_, 4);
  }
  ~RawListener() { closesocket(s_); }
  uint16_t port() const {
    sockaddr_in address = {};
    int length = sizeof(address);
    getsockname(s_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  SOCKET Accept() { return accept(s_, nullptr, nullptr); }

 private:
  SOCKET s_;
};

using QvSocketManagerTest = SocketLayerTest;

TEST_F(QvSocketManagerTest, ZeroTimeOutMakesExactlyOnePass) {
  for (bool signalled : {false, true}) {
    CountingDispatcher counter(&manager_);
    if (signalled) counter.SetSignaled();
    EXPECT_TRUE(manager_.Wait(0, true));
    EXPECT_EQ(counter.passes, 1) << "signalled " << signalled;
    EXPECT_EQ(counter.handled, signalled ? 1 : 0);
  }
}

TEST_F(QvSocketManagerTest, UnlimitedWaitWithoutIoWatchesOnlyTheWakeUp) {
  std::unique_ptr<Peer> peer;
  auto socket = WatchedConnection("s", &peer);
  peer->Send("ready");
  AwaitData(socket.get());
  CountingDispatcher counter(&manager_);
  counter.SetSignaled();

  std::thread waker([this] {
    Sleep(30);
    manager_.WakeUp();
  });
  EXPECT_TRUE(manager_.Wait(-1, false));
  waker.join();
  EXPECT_TRUE(recorder_.events().empty()) << "no socket was dispatched";
  EXPECT_EQ(counter.passes, 0);
  EXPECT_EQ(counter.handled, 0);

  manager_.WakeUp();  // before the wait: it ends after its first pass
  EXPECT_TRUE(manager_.Wait(-1, true));
  EXPECT_EQ(recorder_.Count("s:read"), 1);
}

TEST_F(QvSocketManagerTest, HandlerClosingItsOwnSocketDoesNotSkipTheNextOne) {
  QvAsyncSocket* listener = Listen();
  std::unique_ptr<Peer> pa, pb, pc;
  auto a = Accept(listener, &pa);
  auto b = Accept(listener, &pb);
  auto c = Accept(listener, &pc);
  RawListener raw;
  Peer pd(raw.port());
  SOCKET d_handle = raw.Accept();
  pd.Send("d");
  std::unique_ptr<talk_base::AsyncSocket> d;
  recorder_.Watch(a.get(), "a");
  recorder_.Watch(b.get(), "b");
  recorder_.Watch(c.get(), "c");
  recorder_.OnRead([&](talk_base::AsyncSocket* socket) {
    if (socket != a.get()) return;
    a->Close();  // b moves into a's place while the pass runs
    d.reset(manager_.AdoptSocket(d_handle));
    recorder_.Watch(d.get(), "d");
  });
  pa->Send("a");
  pb->Send("b");
  pc->Send("c");
  for (auto* socket : {a.get(), b.get(), c.get()}) AwaitData(socket);

  EXPECT_TRUE(manager_.Wait(0, true));
  EXPECT_EQ(recorder_.Count("a:read"), 1);
  EXPECT_EQ(recorder_.Count("a:write"), 1) << "an adopted socket keeps its remaining flags";
  EXPECT_EQ(recorder_.Count("b:read"), 1);
  EXPECT_EQ(recorder_.Count("c:read"), 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(recorder_.Count("d:read"), 0) << "added during the pass";

  EXPECT_TRUE(manager_.Wait(0, true));
  EXPECT_EQ(recorder_.Count("d:read"), 1) << "handled in the next pass";
  EXPECT_EQ(recorder_.Count("a:read"), 1);
}

TEST_F(QvSocketManagerTest, CreatedSocketClosedByItsHandlerDropsTheRemainingFlags) {
  QvAsyncSocket* listener = Listen();
  auto* client = manager_.CreateAsyncSocket(SOCK_STREAM);
  ASSERT_NE(client, nullptr);
  owned_.emplace_back(client);
  ASSERT_EQ(client->Connect(talk_base::SocketAddress("127.0.0.1", PortOf(listener))), 0);
  std::unique_ptr<talk_base::AsyncSocket> server;
  ASSERT_TRUE(PumpUntil([&] {
    server.reset(listener->Accept(nullptr));
    return server != nullptr;
  }));
  ASSERT_EQ(server->Send("z", 1), 1);
  AwaitData(static_cast<QvAsyncSocket*>(client));
  recorder_.Watch(client, "client");
  recorder_.OnRead([&](talk_base::AsyncSocket* socket) { socket->Close(); });

  EXPECT_TRUE(manager_.Wait(0, true));
  EXPECT_EQ(recorder_.events(), std::vector<std::string>{"client:read"})
      << "write and connect came in the same pass and were dropped";
}

TEST_F(QvSocketManagerTest, RemovalFromAnotherThreadWaitsForTheRunningPass) {
  QvAsyncSocket* listener = Listen();
  std::unique_ptr<Peer> pb;
  std::atomic<bool> aSelected{false}, aDeleting{false}, cSelected{false}, cDeleting{false};
  std::unique_ptr<ProbeSocket> a(new ProbeSocket(&manager_, &aSelected, &aDeleting));
  auto b = Accept(listener, &pb);
  std::unique_ptr<ProbeSocket> c(new ProbeSocket(&manager_, &cSelected, &cDeleting));
  recorder_.Watch(b.get(), "b");
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  std::atomic<bool> removed{false};
  recorder_.OnRead([&](talk_base::AsyncSocket*) {
    entered = true;
    // a's deletion has begun on the test's thread; it must not end while this pass runs.
    EXPECT_TRUE(AwaitFlag(aDeleting));
    for (int waited = 0; waited < 200 && !removed; ++waited) Sleep(1);
    left = true;
  });
  cSelected = false;  // only the pump's passes count
  std::atomic<bool> stop{false};
  std::thread pump([&] {
    while (!stop) manager_.Wait(-1, true);
  });

  // Deleted once the pass has selected it: the dispatch after the wait must not visit it.
  EXPECT_TRUE(AwaitFlag(cSelected));
  c.reset();
  pb->Send("b");
  EXPECT_TRUE(AwaitFlag(entered));
  a.reset();  // closing from here waits until b's handler and its pass are done
  removed = true;
  EXPECT_TRUE(left);

  stop = true;
  manager_.WakeUp();
  pump.join();
  EXPECT_EQ(recorder_.Count("b:read"), 1);
}

TEST_F(QvSocketManagerTest, RefusedConnectArrivesAsCloseWithItsError) {
  uint16_t port;
  {
    RawListener probe;
    port = probe.port();
  }  // nothing listens there now
  auto* client = manager_.CreateAsyncSocket(SOCK_STREAM);
  ASSERT_NE(client, nullptr);
  owned_.emplace_back(client);
  recorder_.Watch(client, "client");
  if (client->Connect(talk_base::SocketAddress("127.0.0.1", port)) != 0) {
    EXPECT_EQ(client->GetError(), WSAECONNREFUSED) << "refused at once";
    return;
  }
  EXPECT_EQ(client->GetState(), talk_base::Socket::CS_CONNECTING);
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Count("client:close:10061") == 1; }));
  EXPECT_EQ(recorder_.Count("client:connect"), 0);
  EXPECT_EQ(client->GetState(), talk_base::Socket::CS_CLOSED);
  EXPECT_TRUE(log_.Contains("QvSocketManager got FD_CONNECT_BIT error 10061"));
}

TEST_F(QvSocketManagerTest, PeerCloseIsDeliveredOnlyOnceNoDataIsLeft) {
  std::unique_ptr<Peer> peer;
  auto socket = WatchedConnection("s", &peer);
  peer->Send("abc");
  peer->Close();
  ASSERT_TRUE(PumpUntil([&] { return recorder_.Count("s:read") == 1; }));
  for (int pass = 0; pass < 5; ++pass) manager_.Wait(10, true);
  EXPECT_EQ(recorder_.Count("s:close:0"), 0) << "three bytes are still unread";
  EXPECT_EQ(socket->GetState(), talk_base::Socket::CS_CONNECTED);

  char buffer[8];
  EXPECT_EQ(socket->Recv(buffer, sizeof(buffer)), 3);
  EXPECT_EQ(socket->Recv(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(socket->GetError(), 32);
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Count("s:close:0") > 0; }));
  EXPECT_EQ(socket->GetState(), talk_base::Socket::CS_CLOSED);
}

// Winsock reports a peer's reset in FD_CLOSE as an aborted connection.
TEST_F(QvSocketManagerTest, ResetArrivesAsAnAbortedClose) {
  std::unique_ptr<Peer> peer;
  auto socket = WatchedConnection("s", &peer);
  peer->Abort();
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Count("s:close:10053") > 0; }));
  EXPECT_TRUE(log_.Contains("QvSocketManager got FD_CLOSE_BIT error 10053"));
}

TEST_F(QvSocketManagerTest, AcceptIsSignalledAsReadOnceUntilTheNextAccept) {
  QvAsyncSocket* listener = Listen();
  recorder_.Watch(listener, "listener");
  Peer first(PortOf(listener));
  Peer second(PortOf(listener));
  ASSERT_TRUE(PumpUntil([&] { return recorder_.Count("listener:read") == 1; }));
  for (int pass = 0; pass < 3; ++pass) manager_.Wait(10, true);
  EXPECT_EQ(recorder_.Count("listener:read"), 1) << "no new signal before Accept";
  std::unique_ptr<talk_base::AsyncSocket> accepted(listener->Accept(nullptr));
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Count("listener:read") == 2; }))
      << "the second connection is still waiting";
}

// The manager selects a socket again only when something changed; a socket's own blocking
// wait, which selects it onto its own event, is such a change.
TEST_F(QvSocketManagerTest, SocketsOwnWaitMakesTheNextPassSelectItAgain) {
  QvAsyncSocket* listener = Listen();
  recorder_.Watch(listener, "listener");
  manager_.Wait(0, true);  // selected onto the manager's event
  EXPECT_EQ(listener->WaitForEvents(talk_base::DE_ACCEPT, 0), QvSocket::kWaitTimeout);
  Peer peer(PortOf(listener));
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Count("listener:read") == 1; }))
      << "the manager watches the listener again";
}

// The manager keeps a socket's selection while it wants the same events; what it does not
// select again must still reach it. A connection that arrives while the handler serves the
// one before and closes it, the way the service serves each request inside its accept, is
// accepted next, whether it came before the handler's accept, after it, or while the
// accepted socket's own blocking wait ran.
TEST_F(QvSocketManagerTest, ConnectionArrivingWhileTheAcceptIsHandledIsAcceptedNext) {
  enum class Arrival { kBeforeAccept, kAfterAccept, kDuringTheOwnWait };
  for (Arrival arrival : {Arrival::kBeforeAccept, Arrival::kAfterAccept, Arrival::kDuringTheOwnWait}) {
    SCOPED_TRACE(static_cast<int>(arrival));
    recorder_.Clear();
    QvAsyncSocket* listener = Listen();
    recorder_.Watch(listener, "listener");
    std::unique_ptr<Peer> first = std::make_unique<Peer>(PortOf(listener));
    std::unique_ptr<Peer> second;
    int served = 0;
    recorder_.OnRead([&](talk_base::AsyncSocket* socket) {
      if (socket != listener) return;
      if (!second && arrival == Arrival::kBeforeAccept) second = std::make_unique<Peer>(PortOf(listener));
      std::unique_ptr<QvAsyncSocket> accepted(static_cast<QvAsyncSocket*>(listener->Accept(nullptr)));
      if (!accepted) return;
      ++served;
      if (second) return;
      if (arrival == Arrival::kAfterAccept) second = std::make_unique<Peer>(PortOf(listener));
      if (arrival == Arrival::kDuringTheOwnWait) {
        std::thread late([&] {
          Sleep(20);
          second = std::make_unique<Peer>(PortOf(listener));
          first->Send("x");
        });
        EXPECT_EQ(accepted->WaitForEvents(talk_base::DE_READ, 2), QvSocket::kWaitEvent);
        late.join();
      }
    });
    EXPECT_TRUE(PumpUntil([&] { return served == 2; })) << served << " served";
    EXPECT_EQ(recorder_.Count("listener:read"), 2);
    recorder_.OnRead(nullptr);
  }
}

// An accepted socket comes selected as its listener was (onto the manager's event, for
// accepts): the manager selects it for what it wants itself.
TEST_F(QvSocketManagerTest, AcceptedSocketIsSelectedForItsOwnEventsNotItsListeners) {
  QvAsyncSocket* listener = Listen();
  recorder_.Watch(listener, "listener");
  Peer peer(PortOf(listener));
  ASSERT_TRUE(PumpUntil([&] { return recorder_.Count("listener:read") == 1; }));
  std::unique_ptr<talk_base::AsyncSocket> accepted(listener->Accept(nullptr));
  ASSERT_TRUE(accepted);
  recorder_.Watch(accepted.get(), "accepted");
  peer.Send("x");
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Count("accepted:read") == 1; }));
  EXPECT_EQ(recorder_.Count("accepted:write"), 1);
}

// A socket selected for what it wanted before is selected again when it wants more: a
// connect or a listen after the socket's first passes is watched.
TEST_F(QvSocketManagerTest, SocketThatWantsOtherEventsIsSelectedAgain) {
  RawListener raw;
  auto* client = manager_.CreateAsyncSocket(SOCK_STREAM);
  ASSERT_NE(client, nullptr);
  owned_.emplace_back(client);
  recorder_.Watch(client, "client");
  auto* later = static_cast<QvAsyncSocket*>(manager_.CreateAsyncSocket(SOCK_STREAM));
  ASSERT_NE(later, nullptr);
  owned_.emplace_back(later);
  recorder_.Watch(later, "listener");
  for (int pass = 0; pass < 2; ++pass) manager_.Wait(0, true);  // selected for closes only

  int connected = client->Connect(talk_base::SocketAddress("127.0.0.1", raw.port()));
  ASSERT_TRUE(connected == 0 || IsWouldBlockError(client->GetError()));
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Count("client:connect") == 1; }));
  EXPECT_EQ(talk_base::Socket::CS_CONNECTED, client->GetState());
  ASSERT_EQ(later->Bind(talk_base::SocketAddress("127.0.0.1", 0)), 0);
  ASSERT_EQ(later->Listen(5), 0);
  Peer peer(PortOf(later));
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Count("listener:read") == 1; }));
}

// A loop without io leaves the sockets' news unread and the shared event reset: the next
// loop with io still delivers it.
TEST_F(QvSocketManagerTest, NewsThatALoopWithoutIoLeftUnreadIsDeliveredNext) {
  std::unique_ptr<Peer> peer;
  auto socket = WatchedConnection("s", &peer);
  // Selected, the write reported, then selected for what is left: reads and the close.
  for (int pass = 0; pass < 2; ++pass) manager_.Wait(0, true);
  recorder_.Clear();
  std::thread sender([&] {
    Sleep(20);
    peer->Send("x");
    Sleep(50);
    manager_.WakeUp();
  });
  EXPECT_TRUE(manager_.Wait(-1, false));
  sender.join();
  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Count("s:read") == 1; }));
}

// A loop run inside a handler has lists and passes of its own; the loop around it goes on
// watching everything it watched.
TEST_F(QvSocketManagerTest, LoopInsideAHandlerLeavesTheOuterLoopWatching) {
  std::unique_ptr<Peer> pa, pb;
  auto a = WatchedConnection("a", &pa);
  auto b = WatchedConnection("b", &pb);
  CountingDispatcher counter(&manager_);
  manager_.Wait(0, true);
  recorder_.Clear();
  int nested = 0;
  recorder_.OnRead([&](talk_base::AsyncSocket* socket) {
    if (socket != a.get() || nested++ > 0) return;
    pb->Send("b");
    AwaitData(b.get());
    EXPECT_TRUE(manager_.Wait(50, true));
    counter.SetSignaled();
  });
  pa->Send("a");
  ASSERT_TRUE(PumpUntil([&] { return recorder_.Count("a:read") == 1; }));
  EXPECT_EQ(recorder_.Count("b:read"), 1) << "read by the loop inside the handler";
  EXPECT_TRUE(PumpUntil([&] { return counter.handled == 1; }));
  char buffer[4];
  EXPECT_EQ(a->Recv(buffer, sizeof(buffer)), 1);
  pa->Send("c");
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Count("a:read") == 2; }));
  EXPECT_EQ(recorder_.Count("b:read"), 1);
}

}  // namespace
