#pragma once
// Finds the IPv4 address of a host name on a worker thread.
// SocketAddress.h first: it brings winsock2.h, which must come before windows.h.
#include <talk_base/SocketAddress.h>
#include <talk_base/SignalThread.h>

namespace talk_base {

class AsyncResolver : public SignalThread {
 public:
  AsyncResolver();

  // The address to resolve; after the work, the same address with its IP set.
  const SocketAddress& address() const { return addr_; }
  void set_address(const SocketAddress& address) { addr_ = address; }

  // 0 once resolved, else the Winsock error of the look-up.
  int error() const { return error_; }

 protected:
  void DoWork() override;

 private:
  SocketAddress addr_;
  int error_;
};

}  // namespace talk_base
