#pragma once
// One IPv4 socket over Windows Sockets 2.
//
// Besides the kit's socket operations, each socket can block its caller on its own network
// event and a break event that another party may set (WaitForEvents,
// WaitForRequestedEvents); the byte streams read and write this way from inside a signal
// handler. A socket made with a handle starts connected; Create opens a new one.
#include <sigslot/sigslot.h>
#include <talk_base/AsyncSocket.h>
#include <talk_base/SocketAddress.h>
#include <winsock2.h>

#include <cstddef>
#include <cstdint>

namespace talk_base {
class AsyncResolver;
class SignalThread;
}  // namespace talk_base

class QvSocketManager;

// The Winsock event mask selected for a set of DE_ flags; FD_CLOSE is always in it.
long EventFlagsToNetworkEvents(uint32_t events);

// WSAEWOULDBLOCK, WSAEINPROGRESS and EAGAIN.
bool IsWouldBlockError(int error);

class QvSocket : public talk_base::AsyncSocket,
                 public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Results of the per-socket waits.
  enum WaitResult { kWaitFailed = -1, kWaitEvent = 0, kWaitTimeout = 1, kWaitBreak = 2 };

  // type is the handle's SOCK_STREAM or SOCK_DGRAM when the caller knows it; 0 asks the socket.
  QvSocket(QvSocketManager* manager, SOCKET s, int type = 0);
  ~QvSocket() override;

  talk_base::SocketAddress GetLocalAddress() const override;
  talk_base::SocketAddress GetRemoteAddress() const override;
  int Bind(const talk_base::SocketAddress& addr) override;
  int Connect(const talk_base::SocketAddress& addr) override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t length, const talk_base::SocketAddress& addr) override;
  int Recv(void* pv, size_t cb) override;
  int RecvFrom(void* pv, size_t cb, talk_base::SocketAddress* paddr) override;
  int Listen(int backlog) override;
  talk_base::AsyncSocket* Accept(talk_base::SocketAddress* paddr) override;
  int Close() override;
  int GetError() const override;
  void SetError(int error) override;
  ConnState GetState() const override;
  int EstimateMTU(uint16_t* mtu) override;
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;
  // Opens a new socket of the type (SOCK_STREAM or SOCK_DGRAM) after closing the old one.
  virtual bool Create(int type);

  // Blocks until a network event of the flags, the break event or the time-out (seconds
  // below 0: no limit); returns a WaitResult. WaitForRequestedEvents waits for the socket's
  // own wanted events and leaves the network event set for the wait after it.
  int WaitForEvents(uint32_t flags, int seconds);
  int WaitForRequestedEvents(int seconds);
  // The same waits with the time-out in milliseconds (below 0: no limit).
  int WaitForEventsFor(uint32_t flags, int timeoutMs);
  int WaitForRequestedEventsFor(int timeoutMs);
  // Makes a running or the next per-socket wait return kWaitBreak.
  void SetBreakEvent();
  // Withdraws a break that no wait has taken yet.
  void ResetBreakEvent();
  // Discards everything that can be received now; the last recv result.
  int CleanUpReceiveBuffer();

 protected:
  int ConnectAddress(const talk_base::SocketAddress& addr);
  void OnResolved(talk_base::SignalThread* thread);
  // The thread's last Winsock error becomes the socket's.
  void RefreshError();
  static int TranslateOption(Option opt, int* slevel, int* sopt);

  QvSocketManager* manager_;
  SOCKET s_;
  uint8_t wanted_events_;
  bool udp_;
  int last_error_;
  int conn_state_;
  talk_base::AsyncResolver* resolver_;
  WSAEVENT network_event_;
  WSAEVENT break_event_;

 private:
  int WaitOnOwnEvents(uint32_t flags, int timeoutMs, bool reset_network_event);
  static int SecondsToMs(int seconds);
};
