#pragma once
// Makes sockets of a socket server.
namespace talk_base {

class Socket;
class AsyncSocket;

class SocketFactory {
 public:
  virtual ~SocketFactory() = default;

  // type is SOCK_STREAM or SOCK_DGRAM. Null on failure; the caller owns the socket.
  virtual Socket* CreateSocket(int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int type) = 0;
};

}  // namespace talk_base
