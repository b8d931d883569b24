/*
 * Opens real loopback TCP connections between blocking Winsock peers and sockets of the layer, and
 * records the signals those layer sockets raise. The fixture starts Winsock in its constructor and
 * stops it last in its destructor, after its listeners are destroyed. WatchedConnection chains the
 * steps: Listen binds an ephemeral port, Accept connects a Peer and polls the listener, and the
 * Recorder subscribes to the accepted socket. PumpUntil then drives the manager until a test's
 * condition on the recorded events holds.
 */
#include "SocketLayerFixture.h"

#include <talk_base/SocketAddress.h>

#include <chrono>

namespace socket_layer_test {

Peer::Peer(uint16_t port) : s_(socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(s_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
      << WSAGetLastError();
}

Peer::~Peer() { Close(); }

void Peer::Send(const std::string& bytes) {
  EXPECT_EQ(send(s_, bytes.data(), static_cast<int>(bytes.size()), 0),
            static_cast<int>(bytes.size()));
}

void Peer::Close() {
  // Abort and the destructor both end here, so a socket that is already closed is never closed
  // twice.
  if (s_ != INVALID_SOCKET) closesocket(s_);
  s_ = INVALID_SOCKET;
}

void Peer::Abort() {
  // Linger on with a zero timeout makes closesocket reset the connection and drop any unsent data.
  LINGER reset = {1, 0};
  setsockopt(s_, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&reset), sizeof(reset));
  Close();
}

void Recorder::Watch(talk_base::AsyncSocket* socket, const std::string& name) {
  // A socket that signals without being watched is recorded under an empty name, because
  // operator[] inserts one.
  names_[socket] = name;
  socket->SignalReadEvent.connect(this, &Recorder::HandleRead);
  socket->SignalWriteEvent.connect(this, &Recorder::HandleWrite);
  socket->SignalConnectEvent.connect(this, &Recorder::HandleConnect);
  socket->SignalCloseEvent.connect(this, &Recorder::HandleClose);
}

int Recorder::Count(const std::string& event) const {
  int count = 0;
  for (const auto& seen : events_) count += seen == event;
  return count;
}

void Recorder::HandleRead(talk_base::AsyncSocket* socket) {
  events_.push_back(names_[socket] + ":read");
  // The event is recorded before the handler runs, so the handler's own actions come after it in
  // events_.
  if (on_read_) on_read_(socket);
}

void Recorder::HandleWrite(talk_base::AsyncSocket* socket) {
  events_.push_back(names_[socket] + ":write");
}

void Recorder::HandleConnect(talk_base::AsyncSocket* socket) {
  events_.push_back(names_[socket] + ":connect");
}

void Recorder::HandleClose(talk_base::AsyncSocket* socket, int error) {
  events_.push_back(names_[socket] + ":close:" + std::to_string(error));
}

SocketLayerTest::SocketLayerTest() {
  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
}

SocketLayerTest::~SocketLayerTest() {
  // Listeners are destroyed before WSACleanup so that their handles close while Winsock is still
  // started.
  owned_.clear();
  WSACleanup();
}

QvAsyncSocket* SocketLayerTest::Listen() {
  auto* listener = static_cast<QvAsyncSocket*>(manager_.CreateAsyncSocket(SOCK_STREAM));
  EXPECT_NE(listener, nullptr);
  owned_.emplace_back(listener);
  // Port 0 lets the system choose the port; PortOf reads back the port that was bound.
  EXPECT_EQ(listener->Bind(talk_base::SocketAddress("127.0.0.1", 0)), 0);
  EXPECT_EQ(listener->Listen(5), 0);
  return listener;
}

uint16_t SocketLayerTest::PortOf(talk_base::AsyncSocket* socket) const {
  return socket->GetLocalAddress().port();
}

std::unique_ptr<QvAsyncSocket> SocketLayerTest::Accept(QvAsyncSocket* listener,
                                                       std::unique_ptr<Peer>* peer) {
  *peer = std::make_unique<Peer>(PortOf(listener));
  talk_base::AsyncSocket* accepted = nullptr;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (accepted == nullptr && std::chrono::steady_clock::now() < deadline) {
    // Polled once a millisecond for up to two seconds, because the queued connection may not be
    // ready to accept at once.
    accepted = listener->Accept(nullptr);
    if (accepted == nullptr) Sleep(1);
  }
  EXPECT_NE(accepted, nullptr);
  return std::unique_ptr<QvAsyncSocket>(static_cast<QvAsyncSocket*>(accepted));
}

std::unique_ptr<QvAsyncSocket> SocketLayerTest::WatchedConnection(const std::string& name,
                                                                  std::unique_ptr<Peer>* peer) {
  auto socket = Accept(Listen(), peer);
  if (socket) recorder_.Watch(socket.get(), name);
  return socket;
}

void SocketLayerTest::AwaitData(talk_base::Dispatcher* socket, u_long bytes) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  u_long available = 0;
  while (available < bytes && std::chrono::steady_clock::now() < deadline) {
    ioctlsocket(socket->GetSocketHandle(), FIONREAD, &available);
    if (available < bytes) Sleep(1);
  }
  EXPECT_GE(available, bytes);
}

bool SocketLayerTest::PumpUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The deadline is checked only between passes, so the total wait can go past two seconds by
    // one pass.
    manager_.Wait(20, true);
  }
  return true;
}

}  // namespace socket_layer_test
