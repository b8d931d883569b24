// One socket of the layer over loopback: errors, options, per-socket waits and log lines.
#include "SocketLayerFixture.h"

#include <talk_base/Dispatcher.h>
#include <talk_base/SocketAddress.h>

#include <string>
#include <thread>
#include <utility>

namespace {

using socket_layer_test::Peer;
using socket_layer_test::SocketLayerTest;

// Each test starts from a listener made by Listen and one accepted connection, socket_, whose
// other end is peer_; the fatal assertion in SetUp stops the test body when the accept fails, so
// every body can use socket_ as given.
class QvSocketTest : public SocketLayerTest {
 protected:
  void SetUp() override {
    listener_ = Listen();
    socket_ = Accept(listener_, &peer_);
    ASSERT_TRUE(socket_);
  }

  // Kept as a raw pointer; nothing in this class deletes it.
  QvAsyncSocket* listener_ = nullptr;
  std::unique_ptr<Peer> peer_;
  std::unique_ptr<QvAsyncSocket> socket_;
};

// The peer's close wakes a read wait. HandleEvent then clears the read want, as a pass of the
// manager does. Recv sees the end of stream, fails with 32 and logs that the close is deferred.
TEST_F(QvSocketTest, EndOfStreamIsErrorThirtyTwoAndAsksForNoMoreReads) {
  peer_->Close();
  ASSERT_EQ(socket_->WaitForEvents(talk_base::DE_READ, 2), QvSocket::kWaitEvent)
      << "the close wakes a read wait";
  socket_->HandleEvent(talk_base::DE_READ, 0);  // as the manager would, clearing the want
  char buffer[8];
  EXPECT_EQ(socket_->Recv(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(socket_->GetError(), 32);
  // After the end of stream the read want stays cleared, unlike after data, so the manager is
  // asked for no further reads on this socket.
  EXPECT_EQ(socket_->GetWantedEvents() & talk_base::DE_READ, 0u);
  EXPECT_TRUE(log_.Contains("QvSocket::Recv: [SKT] EOF from socket; deferring close event"));

  log_.Clear();
  EXPECT_EQ(socket_->Recv(buffer, 0), 0) << "a zero-length read only logs the end";
  EXPECT_TRUE(log_.Contains("QvSocket::Recv: [SKT] EOF from socket"));
  EXPECT_FALSE(log_.Contains("deferring close event"));
}

// Compare with the end-of-stream test: a Recv that returns data puts the read want back.
TEST_F(QvSocketTest, ReceivingAsksForTheNextReadEvent) {
  peer_->Send("data");
  AwaitData(socket_.get());
  socket_->HandleEvent(talk_base::DE_READ, 0);  // as the manager would, clearing the want
  ASSERT_EQ(socket_->GetWantedEvents() & talk_base::DE_READ, 0u);
  char buffer[8];
  EXPECT_EQ(socket_->Recv(buffer, sizeof(buffer)), 4);
  // All four bytes went in the first Recv, so the second fails with a would-block code rather than
  // blocking.
  EXPECT_NE(socket_->GetWantedEvents() & talk_base::DE_READ, 0u);
  EXPECT_EQ(socket_->Recv(buffer, sizeof(buffer)), -1);
  EXPECT_TRUE(IsWouldBlockError(socket_->GetError())) << socket_->GetError();
}

TEST_F(QvSocketTest, ASendThatWouldBlockAsksForTheNextWriteEvent) {
  socket_->HandleEvent(talk_base::DE_WRITE, 0);  // as the manager would, clearing the want
  ASSERT_EQ(socket_->GetWantedEvents() & talk_base::DE_WRITE, 0u);
  // Sends of 64 KiB are repeated until one fails, which fills the loopback buffers; only a
  // would-block failure is accepted as the end of the loop.
  const std::string bulk(1 << 16, 'w');
  while (socket_->Send(bulk.data(), bulk.size()) > 0) {
  }
  ASSERT_TRUE(IsWouldBlockError(socket_->GetError())) << socket_->GetError();
  // Read was wanted from the start; write was cleared by HandleEvent and set again by the send
  // that could not finish.
  EXPECT_EQ(socket_->GetWantedEvents() & (talk_base::DE_READ | talk_base::DE_WRITE),
            talk_base::DE_READ | talk_base::DE_WRITE);
  EXPECT_TRUE(log_.Contains("QvSocket::Send: [SKT] sent: -1, errno: " +
                            std::to_string(socket_->GetError())));
}

TEST_F(QvSocketTest, AReceiveThatFailsIsLoggedWithItsError) {
  peer_->Abort();
  char buffer[4];
  int received = 0;
  // Tries every 5 ms, up to 1000 times (about five seconds), for as long as Recv fails with a
  // would-block code; the reset shows as another error, and that ends the loop.
  for (int tries = 0; tries < 1000 && (received = socket_->Recv(buffer, sizeof(buffer))) == -1 &&
                      IsWouldBlockError(socket_->GetError());
       ++tries) {
    Sleep(5);
  }
  EXPECT_EQ(received, -1);
  EXPECT_EQ(socket_->GetError(), WSAECONNRESET);
  EXPECT_TRUE(log_.Contains("QvSocket::Recv: [SKT] Error = " + std::to_string(WSAECONNRESET)));
}

// The host name is no IP, so Connect starts resolving it: the first call returns 0 in
// CS_CONNECTING, and a second call during the same attempt fails with WSAEALREADY.
TEST_F(QvSocketTest, SecondConnectToAnUnresolvedAddressIsAlreadyUnderWay) {
  auto* client = manager_.CreateAsyncSocket(SOCK_STREAM);
  ASSERT_NE(client, nullptr);
  owned_.emplace_back(client);
  talk_base::SocketAddress unresolved("unresolved.invalid", 6621);
  ASSERT_TRUE(unresolved.IsUnresolvedIP());
  EXPECT_EQ(client->Connect(unresolved), 0);
  EXPECT_EQ(client->GetState(), talk_base::Socket::CS_CONNECTING);
  EXPECT_TRUE(log_.Contains("Resolving addr in QvSocket::Connect"));
  EXPECT_EQ(client->Connect(unresolved), -1);
  EXPECT_EQ(client->GetError(), WSAEALREADY);
}

// Fixes the event flags and states to set numbers, and checks that IsWouldBlockError accepts the
// three codes listed first and rejects the five listed after.
TEST(SocketValuesTest, FlagsStatesAndWouldBlockCodesKeepTheirNumbers) {
  const std::pair<int, int> values[] = {
      {talk_base::DE_READ, 1},           {talk_base::DE_WRITE, 2},
      {talk_base::DE_CONNECT, 4},        {talk_base::DE_CLOSE, 8},
      {talk_base::DE_ACCEPT, 16},        {talk_base::Socket::CS_CLOSED, 0},
      {talk_base::Socket::CS_CONNECTING, 1}, {talk_base::Socket::CS_CONNECTED, 2},
  };
  for (const auto& value : values) EXPECT_EQ(value.second, value.first);
  for (const int code : {10035, 10036, 11}) EXPECT_TRUE(IsWouldBlockError(code)) << code;
  for (const int code : {0, 4, 10038, 10054, 10060}) EXPECT_FALSE(IsWouldBlockError(code)) << code;
}

// Each case sets the option and reads it back through GetOption. It then reads the handle with
// getsockopt at the listed level and name, which checks both the translation and the real socket
// state. RCVBUF and SNDBUF get different values, 0x8000 and 0x18000, so a swapped mapping would
// fail. NODELAY and DONTFRAGMENT are set to 1 and then 0, so clearing them is checked too.
TEST_F(QvSocketTest, OptionTableReadsBackWhatWasSet) {
  // Each option lands on the Winsock level and option that the table names, as numbers.
  struct Case {
    talk_base::Socket::Option option;
    int value;
    int level;
    int name;
  } cases[] = {
      {talk_base::Socket::OPT_RCVBUF, 0x8000, 0xFFFF, 0x1002},
      {talk_base::Socket::OPT_SNDBUF, 0x18000, 0xFFFF, 0x1001},
      {talk_base::Socket::OPT_NODELAY, 1, 6, 1},
      {talk_base::Socket::OPT_NODELAY, 0, 6, 1},
      {talk_base::Socket::OPT_KEEPALIVE, 1, 0xFFFF, 8},
      {talk_base::Socket::OPT_REUSEADDR, 1, 0xFFFF, 4},
      {talk_base::Socket::OPT_TOS, 0x10, 0, 3},
      {talk_base::Socket::OPT_DONTFRAGMENT, 1, 0, 14},
      {talk_base::Socket::OPT_DONTFRAGMENT, 0, 0, 14},
  };
  const SOCKET handle = socket_->GetSocketHandle();
  for (const auto& c : cases) {
    ASSERT_EQ(socket_->SetOption(c.option, c.value), 0) << c.option;
    int value = -1;
    ASSERT_EQ(socket_->GetOption(c.option, &value), 0) << c.option;
    EXPECT_EQ(value, c.value) << c.option;
    int raw = 0;
    int length = sizeof(raw);
    ASSERT_EQ(getsockopt(handle, c.level, c.name, reinterpret_cast<char*>(&raw), &length), 0)
        << c.option;
    EXPECT_EQ(raw, c.value) << c.option;
  }
}

// The error is set to 1234 first, so the test can show that a refused option leaves it unchanged.
TEST_F(QvSocketTest, OptionsWithoutTranslationAreRefusedUntouched) {
  socket_->SetError(1234);
  int value = 99;
  EXPECT_EQ(socket_->SetOption(talk_base::Socket::OPT_KEEPALIVE_TCP, 60), -1);
  EXPECT_TRUE(log_.Contains("Socket::OPT_KEEPALIVE_TCP not supported."));
  EXPECT_EQ(socket_->GetOption(talk_base::Socket::OPT_KEEPALIVE_TCP, &value), -1);
  // Each of these numbers, cast into the option type, fails the assertion in TranslateOption; both
  // SetOption and GetOption return -1.
  for (int number : {4, 5, 10, -1}) {
    log_.Clear();
    auto option = static_cast<talk_base::Socket::Option>(number);
    EXPECT_EQ(socket_->SetOption(option, 1), -1) << number;
    EXPECT_EQ(socket_->GetOption(option, &value), -1) << number;
    EXPECT_TRUE(log_.Contains("ASSERT FAILED: false @ QvSocket::TranslateOption")) << number;
  }
  // None of the refused GetOption calls wrote to value.
  EXPECT_EQ(value, 99);
  EXPECT_EQ(socket_->GetError(), 1234);
}

// Covers the results of WaitForEvents: a time-out when polling, an event, a break, and a failure
// once the socket is closed.
TEST_F(QvSocketTest, PerSocketWaitResults) {
  EXPECT_EQ(socket_->WaitForEvents(talk_base::DE_READ, 0), QvSocket::kWaitTimeout)
      << "0 seconds polls";

  std::thread sender([this] {
    Sleep(20);
    peer_->Send("x");
  });
  EXPECT_EQ(socket_->WaitForEvents(talk_base::DE_READ, -1), QvSocket::kWaitEvent)
      << "a negative time-out waits without limit";
  sender.join();

  // Both set: the network event has the lower index and wins; the break stays set.
  socket_->SetBreakEvent();
  EXPECT_EQ(socket_->WaitForEvents(talk_base::DE_READ, 0), QvSocket::kWaitEvent);
  char buffer[4];
  ASSERT_EQ(socket_->Recv(buffer, sizeof(buffer)), 1);
  // Once the byte is read only the break is left, so it ends the wait. The poll after it times
  // out, because taking the break reset it.
  EXPECT_EQ(socket_->WaitForEvents(talk_base::DE_READ, 10), QvSocket::kWaitBreak);
  EXPECT_EQ(socket_->WaitForEvents(talk_base::DE_READ, 0), QvSocket::kWaitTimeout)
      << "the break was used up";

  socket_->Close();
  // A closed socket has no handle to wait on, so both kinds of wait fail.
  EXPECT_EQ(socket_->WaitForEvents(talk_base::DE_READ, 10), QvSocket::kWaitFailed);
  EXPECT_EQ(socket_->WaitForRequestedEvents(10), QvSocket::kWaitFailed);
  // The close set the break: a wait of the socket made anew takes it.
  ASSERT_TRUE(socket_->Create(SOCK_STREAM));
  EXPECT_EQ(socket_->WaitForEvents(talk_base::DE_READ, 0), QvSocket::kWaitBreak);
}

// The wait is for reads that never come and has ten seconds to run, so only the break set by the
// other thread after 20 ms can end it with kWaitBreak.
TEST_F(QvSocketTest, BreakFromAnotherThreadEndsAWait) {
  std::thread breaker([this] {
    Sleep(20);
    socket_->SetBreakEvent();
  });
  EXPECT_EQ(socket_->WaitForEvents(talk_base::DE_READ, 10), QvSocket::kWaitBreak);
  breaker.join();
}

// A new connection wants writes and has room to write, so the requested-events wait returns at
// once. It leaves the event set, which ends the read wait that follows, although no data came;
// that wait resets the event, and the final poll times out.
TEST_F(QvSocketTest, RequestedEventsWaitLeavesTheEventForTheNextWait) {
  ASSERT_NE(socket_->GetWantedEvents() & talk_base::DE_WRITE, 0u);
  EXPECT_EQ(socket_->WaitForRequestedEvents(10), QvSocket::kWaitEvent) << "room to write";
  EXPECT_EQ(socket_->WaitForEvents(talk_base::DE_READ, 10), QvSocket::kWaitEvent)
      << "wakes at once on the event left set";
  EXPECT_EQ(socket_->WaitForEvents(talk_base::DE_READ, 0), QvSocket::kWaitTimeout);
}

// With no peer, EstimateMTU cannot get the remote address: it fails with WSAENOTCONN and logs the
// failure.
TEST_F(QvSocketTest, EstimateWithoutPeerIsNotConnected) {
  auto* unconnected = manager_.CreateAsyncSocket(SOCK_STREAM);
  owned_.emplace_back(unconnected);
  uint16_t mtu = 0;
  EXPECT_EQ(unconnected->EstimateMTU(&mtu), -1);
  EXPECT_EQ(unconnected->GetError(), WSAENOTCONN);
  EXPECT_TRUE(log_.Contains("GetRemoteAddress: unable to get remote addr, socket="));
}

TEST_F(QvSocketTest, CreationAndCloseAreLoggedWithTheTag) {
  log_.Clear();
  auto* datagram = static_cast<QvAsyncSocket*>(manager_.CreateAsyncSocket(SOCK_DGRAM));
  ASSERT_NE(datagram, nullptr);
  std::unique_ptr<QvAsyncSocket> owner(datagram);
  EXPECT_TRUE(log_.Contains("QvSocket::Create: [SKT] socket created s_ = 0x"));
  EXPECT_TRUE(log_.Contains(" udp_: 1"));
  // A datagram socket wants reads and writes from the moment it is created.
  EXPECT_EQ(datagram->GetWantedEvents(), talk_base::DE_READ | talk_base::DE_WRITE);
  owner.reset();
  EXPECT_TRUE(log_.Contains("QvSocket::Close: [SKT] socket closed s_ = 0x"));
}

// A listening socket reports CS_CONNECTING rather than CS_CONNECTED.
TEST_F(QvSocketTest, AListeningSocketIsConnectingAndWantsAccepts) {
  EXPECT_EQ(listener_->GetState(), talk_base::Socket::CS_CONNECTING);
  EXPECT_NE(listener_->GetWantedEvents() & talk_base::DE_ACCEPT, 0u);
}

TEST_F(QvSocketTest, BlockingSocketsStayOutOfTheManager) {
  // CreateSocket returns a blocking socket: Connect finishes inside the call, so the state is
  // CS_CONNECTED right away, with no pass of the manager.
  std::unique_ptr<talk_base::Socket> blocking(manager_.CreateSocket(SOCK_STREAM));
  ASSERT_TRUE(blocking);
  ASSERT_EQ(blocking->Connect(talk_base::SocketAddress("127.0.0.1", PortOf(listener_))), 0);
  EXPECT_EQ(blocking->GetState(), talk_base::Socket::CS_CONNECTED) << "a blocking connect";
  auto accepted = std::unique_ptr<talk_base::AsyncSocket>(listener_->Accept(nullptr));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(blocking->Send("abc", 3), 3);
  AwaitData(static_cast<QvAsyncSocket*>(accepted.get()));
  char buffer[4];
  EXPECT_EQ(accepted->Recv(buffer, sizeof(buffer)), 3);
}

TEST_F(QvSocketTest, CleanUpDropsEverythingWaiting) {
  std::string bulk(50000, 'b');
  peer_->Send(bulk);
  // Waits until all 50000 bytes are queued, so one drain takes them in a single receive.
  AwaitData(socket_.get(), static_cast<u_long>(bulk.size()));
  log_.Clear();
  EXPECT_EQ(socket_->CleanUpReceiveBuffer(), -1);
  // The buffer is drained until a receive would block, so the call ends with -1 and a would-block
  // error even though it worked.
  EXPECT_EQ(socket_->GetError(), WSAEWOULDBLOCK);
  // One receive of up to 128 KiB takes everything that waits.
  EXPECT_TRUE(log_.Contains("CleanUpReceiveBuffer - drop packet, size:50000"));
  EXPECT_FALSE(log_.Contains("CleanUpReceiveBuffer failed!"));
  char buffer[4];
  EXPECT_EQ(socket_->Recv(buffer, sizeof(buffer)), -1) << "nothing left";

  // Any error but would-block is logged.
  socket_->Close();
  log_.Clear();
  // The socket is closed, so the receive fails with WSAENOTSOCK, and that error gets logged.
  EXPECT_EQ(socket_->CleanUpReceiveBuffer(), -1);
  EXPECT_TRUE(log_.Contains("QvSocket::CleanUpReceiveBuffer: CleanUpReceiveBuffer failed! Error = " +
                            std::to_string(WSAENOTSOCK)));
}

}  // namespace
