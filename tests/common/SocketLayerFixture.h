#pragma once
// Real loopback connections for the socket-layer tests: a manager, listening and accepted
// sockets of the layer, and plain Winsock peers on the other end.
#include "common/QvAsyncSocket.h"
#include "common/QvSocketManager.h"

#include <sigslot/sigslot.h>
#include <talk_base/LogCapture.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace socket_layer_test {

// A blocking Winsock client connected to a listening socket of the layer.
class Peer {
 public:
  explicit Peer(uint16_t port);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void Send(const std::string& bytes);
  void Close();
  // Closes with a reset instead of the graceful close.
  void Abort();

 private:
  SOCKET s_;
};

// Records the signals of the sockets it watches; a handler may act on a socket's signal.
class Recorder : public sigslot::has_slots<> {
 public:
  void Watch(talk_base::AsyncSocket* socket, const std::string& name);
  void OnRead(std::function<void(talk_base::AsyncSocket*)> handler) { on_read_ = handler; }

  const std::vector<std::string>& events() const { return events_; }
  int Count(const std::string& event) const;
  void Clear() { events_.clear(); }

 private:
  void HandleRead(talk_base::AsyncSocket* socket);
  void HandleWrite(talk_base::AsyncSocket* socket);
  void HandleConnect(talk_base::AsyncSocket* socket);
  void HandleClose(talk_base::AsyncSocket* socket, int error);

  std::map<talk_base::AsyncSocket*, std::string> names_;
  std::vector<std::string> events_;  // "name:read", "name:close:10061", ...
  std::function<void(talk_base::AsyncSocket*)> on_read_;
};

class SocketLayerTest : public ::testing::Test {
 protected:
  SocketLayerTest();
  ~SocketLayerTest() override;

  // A layer socket listening on a free loopback port.
  QvAsyncSocket* Listen();
  uint16_t PortOf(talk_base::AsyncSocket* socket) const;
  // A connection: the peer end and the accepted socket of the layer, which the test owns.
  std::unique_ptr<QvAsyncSocket> Accept(QvAsyncSocket* listener, std::unique_ptr<Peer>* peer);
  // A connection on a listener of its own whose signals the recorder keeps under name.
  std::unique_ptr<QvAsyncSocket> WatchedConnection(const std::string& name,
                                                   std::unique_ptr<Peer>* peer);
  // Waits until the layer socket has at least bytes to read.
  static void AwaitData(talk_base::Dispatcher* socket, u_long bytes = 1);
  // Runs manager passes until done() or about two seconds went by.
  bool PumpUntil(const std::function<bool()>& done);

  QvSocketManager manager_;
  talk_base::LogCapture log_;
  Recorder recorder_;
  std::vector<std::unique_ptr<talk_base::AsyncSocket>> owned_;
};

}  // namespace socket_layer_test
