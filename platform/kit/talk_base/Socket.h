#pragma once
// The socket interface: a stream or datagram socket over IPv4.
//
// Operations return -1 (or null) on failure and keep the reason for GetError.
#include <talk_base/SocketAddress.h>

#include <cstddef>
#include <cstdint>

namespace talk_base {

// Would-block results: WSAEWOULDBLOCK, WSAEINPROGRESS and EAGAIN.
inline bool IsBlockingError(int error) { return error == 10035 || error == 10036 || error == 11; }

class Socket {
 public:
  enum ConnState { CS_CLOSED = 0, CS_CONNECTING = 1, CS_CONNECTED = 2 };

  // Numbers 4 and 5 are unused.
  enum Option : int {
    OPT_DONTFRAGMENT = 0,
    OPT_RCVBUF = 1,
    OPT_SNDBUF = 2,
    OPT_NODELAY = 3,
    OPT_KEEPALIVE = 6,
    OPT_KEEPALIVE_TCP = 7,
    OPT_REUSEADDR = 8,
    OPT_TOS = 9,
  };

  virtual ~Socket() = default;

  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;
  virtual int Bind(const SocketAddress& addr) = 0;
  virtual int Connect(const SocketAddress& addr) = 0;
  virtual int Send(const void* pv, size_t cb) = 0;
  virtual int SendTo(const void* pv, size_t cb, const SocketAddress& addr) = 0;
  virtual int Recv(void* pv, size_t cb) = 0;
  virtual int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) = 0;
  virtual int Listen(int backlog) = 0;
  virtual Socket* Accept(SocketAddress* paddr) = 0;
  virtual int Close() = 0;
  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;
  virtual ConnState GetState() const = 0;
  virtual int EstimateMTU(uint16_t* mtu) = 0;
  virtual int GetOption(Option opt, int* value) = 0;
  virtual int SetOption(Option opt, int value) = 0;

  bool IsBlocking() const { return IsBlockingError(GetError()); }

 protected:
  Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

}  // namespace talk_base
