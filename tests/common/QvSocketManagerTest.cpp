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
  std::unique_ptr<Peer> pa, pb, pc;
  auto a = Accept(listener, &pa);
  auto b = Accept(listener, &pb);
  auto c = Accept(listener, &pc);
  recorder_.Watch(b.get(), "b");
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  recorder_.OnRead([&](talk_base::AsyncSocket*) {
    entered = true;
    Sleep(100);
    left = true;
  });
  std::atomic<bool> stop{false};
  std::thread pump([&] {
    while (!stop) manager_.Wait(-1, true);
  });

  Sleep(20);
  c.reset();  // closed and deleted while the manager waits: the next pass must not visit it
  pb->Send("b");
  while (!entered) Sleep(1);
  a.reset();  // closing from here waits until b's handler and its pass are done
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

}  // namespace
