/*
 * Wraps a Winsock socket as a talk_base asynchronous socket: each call does the Winsock operation,
 * copies the thread's last error into last_error_, and adds to wanted_events_ the readiness events
 * the owner should wait for next. Connecting to an unresolved address goes through an
 * AsyncResolver, whose completion in OnResolved either does the real connect or reports a close
 * event. Waits use two Winsock events: network_event_, selected on the socket for the wanted
 * flags, and break_event_, which Close and SetBreakEvent set to wake a waiter. A wait takes over
 * the socket's selection from the manager and reports it through SelectionReplaced, and the
 * manager also adopts accepted sockets.
 */
#include "common/QvSocket.h"

#include "common/QvSocketManager.h"

#include <talk_base/AsyncResolver.h>
#include <talk_base/Dispatcher.h>
#include <talk_base/Logging.h>
#include <talk_base/WinPing.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// The error of a receive that met the end of the stream (EPIPE).
const int kEndOfStreamError = 32;
// The error of an MTU estimate that could not probe (EINVAL).
const int kProbeFailedError = 22;

// Address buffers hold any address family.
const int kAddressBufferSize = 128;

// MTU plateaus of RFC 1191, ending with 0.
const uint16_t kPacketMaximums[] = {65535, 32000, 17914, 8166, 4352, 2002, 1492, 1006,
                                    508,   296,   68,    0};
// Both headers are taken off each plateau to get the ping payload, so the 1492-byte plateau probes
// with 1492 - 20 - 8 = 1464 bytes of data.
const int kIpHeaderSize = 20;
const int kIcmpHeaderSize = 8;
const uint32_t kProbeTimeoutMillis = 0;
const uint8_t kProbeTtl = 1;

// 0x20000 is 131072 bytes, the most one drain read takes at a time.
const size_t kDrainBufferSize = 0x20000;

typedef char* SockOptArg;

// Only the first sizeof(sockaddr_in) bytes are read, as an IPv4 address; FromSockAddr decides
// whether they form a usable address, and its answer is returned.
bool ToSocketAddress(const sockaddr_storage& storage, talk_base::SocketAddress* address) {
  sockaddr_in in;
  std::memcpy(&in, &storage, sizeof(in));
  return address->FromSockAddr(in);
}

// One end of the connection, by getsockname or getpeername; empty and logged on failure.
talk_base::SocketAddress EndpointAddress(SOCKET s, int(WSAAPI* query)(SOCKET, sockaddr*, int*),
                                         const char* failure) {
  // Zeroed so that a query that fills only part of the buffer leaves no stray bytes in the copied
  // address.
  sockaddr_storage storage = {};
  int len = kAddressBufferSize;
  talk_base::SocketAddress address;
  if (query(s, reinterpret_cast<sockaddr*>(&storage), &len) != 0 ||
      !ToSocketAddress(storage, &address)) {
    LOG(LS_WARNING) << failure << s;
    return talk_base::SocketAddress();
  }
  return address;
}

}  // namespace

// FD_CLOSE is always selected, so a peer's close is reported even when no event flag is asked for;
// DE_READ | DE_WRITE gives FD_CLOSE | FD_READ | FD_WRITE.
long EventFlagsToNetworkEvents(uint32_t events) {
  long mask = FD_CLOSE;
  if (events & talk_base::DE_READ) mask |= FD_READ;
  if (events & talk_base::DE_WRITE) mask |= FD_WRITE;
  if (events & talk_base::DE_CONNECT) mask |= FD_CONNECT;
  if (events & talk_base::DE_ACCEPT) mask |= FD_ACCEPT;
  return mask;
}

bool IsWouldBlockError(int error) { return talk_base::IsBlockingError(error); }

// A missing socket starts closed with no wanted events; a given socket counts as connected and
// wants reading and writing at once.
QvSocket::QvSocket(QvSocketManager* manager, SOCKET s, int type)
    : manager_(manager),
      s_(s),
      wanted_events_(0),
      udp_(false),
      last_error_(0),
      conn_state_(s == INVALID_SOCKET ? CS_CLOSED : CS_CONNECTED),
      resolver_(nullptr),
      network_event_(WSACreateEvent()),
      break_event_(WSACreateEvent()) {
  if (s_ != INVALID_SOCKET) {
    wanted_events_ = talk_base::DE_READ | talk_base::DE_WRITE;
    // A type of 0 means the socket's own SO_TYPE is read, and udp_ follows from that type.
    if (type == 0) {
      type = SOCK_STREAM;
      int len = sizeof(type);
      ASSERT(0 == getsockopt(s_, SOL_SOCKET, SO_TYPE, (SockOptArg)&type, &len));
    }
    udp_ = (SOCK_DGRAM == type);
  }
}

// The socket and any resolver go before the two events a waiter may be blocked on are freed.
QvSocket::~QvSocket() {
  QvSocket::Close();
  WSACloseEvent(network_event_);
  WSACloseEvent(break_event_);
}

// Any earlier socket is closed first and the new one is always IPv4; only a datagram socket wants
// events at once, since a stream gains them on connect or listen.
bool QvSocket::Create(int type) {
  Close();
  s_ = ::socket(AF_INET, type, 0);
  udp_ = (SOCK_DGRAM == type);
  LOG(LS_INFO) << "QvSocket::Create" << ": " << "[SKT] socket created s_ = 0x" << std::hex << s_
               << " udp_: " << udp_;
  RefreshError();
  if (udp_) wanted_events_ = talk_base::DE_READ | talk_base::DE_WRITE;
  return s_ != INVALID_SOCKET;
}

talk_base::SocketAddress QvSocket::GetLocalAddress() const {
  return EndpointAddress(s_, getsockname, "GetLocalAddress: unable to get local addr, socket=");
}

talk_base::SocketAddress QvSocket::GetRemoteAddress() const {
  return EndpointAddress(s_, getpeername, "GetRemoteAddress: unable to get remote addr, socket=");
}

// Returns bind's own result, 0 or SOCKET_ERROR, with the Winsock code in last_error_.
int QvSocket::Bind(const talk_base::SocketAddress& addr) {
  sockaddr_in saddr;
  addr.ToSockAddr(&saddr);
  int err = ::bind(s_, reinterpret_cast<sockaddr*>(&saddr), sizeof(saddr));
  RefreshError();
  return err;
}

// A stream socket is made on first use; a resolved address connects at once, while an unresolved
// one starts resolution, returns 0, and reports its outcome later through OnResolved.
int QvSocket::Connect(const talk_base::SocketAddress& addr) {
  if (s_ == INVALID_SOCKET && !Create(SOCK_STREAM)) return -1;
  if (!addr.IsUnresolvedIP()) return ConnectAddress(addr);
  if (conn_state_ != CS_CLOSED) {
    SetError(WSAEALREADY);
    return -1;
  }
  LOG(LS_VERBOSE) << "Resolving addr in QvSocket::Connect";
  resolver_ = new talk_base::AsyncResolver();
  resolver_->set_address(addr);
  resolver_->SignalWorkDone.connect(this, &QvSocket::OnResolved);
  resolver_->Start();
  // Marking the socket as connecting makes a second unresolved Connect during resolution fail with
  // WSAEALREADY.
  conn_state_ = CS_CONNECTING;
  return 0;
}

void QvSocket::OnResolved(talk_base::SignalThread* thread) {
  // Signals from a resolver that Close has already released are ignored.
  if (thread != resolver_) return;
  int error = resolver_->error();
  if (error == 0) {
    // A failed connect keeps its Winsock code rather than the -1 it returns.
    if (ConnectAddress(resolver_->address()) != 0) error = last_error_;
  } else {
    Close();
  }
  // Resolution and connect failures both end as a close event carrying the error, so the owner
  // handles them alike.
  if (error != 0) {
    SetError(error);
    SignalCloseEvent(this, error);
  }
}

// Success and would-block both return 0 and want reading and writing; would-block also means the
// connect is pending, so DE_CONNECT is wanted; any other error returns -1 with the state
// unchanged.
int QvSocket::ConnectAddress(const talk_base::SocketAddress& addr) {
  sockaddr_in saddr;
  addr.ToSockAddr(&saddr);
  int result = ::connect(s_, reinterpret_cast<sockaddr*>(&saddr), sizeof(saddr));
  RefreshError();
  if (result == 0) {
    conn_state_ = CS_CONNECTED;
  } else if (IsWouldBlockError(last_error_)) {
    conn_state_ = CS_CONNECTING;
    wanted_events_ |= talk_base::DE_CONNECT;
  } else {
    return -1;
  }
  wanted_events_ |= talk_base::DE_READ | talk_base::DE_WRITE;
  return 0;
}

// Returns the byte count or a negative value; a would-block failure asks for DE_WRITE so the owner
// waits for the socket to become writable.
int QvSocket::Send(const void* pv, size_t cb) {
  int sent = ::send(s_, static_cast<const char*>(pv), static_cast<int>(cb), 0);
  if (sent < 0) {
    LOG(LS_WARNING) << "QvSocket::Send" << ": " << "[SKT] sent: " << sent
                    << ", errno: " << WSAGetLastError();
  }
  RefreshError();
  ASSERT(sent <= static_cast<int>(cb));
  if (sent < 0 && IsWouldBlockError(last_error_)) wanted_events_ |= talk_base::DE_WRITE;
  return sent;
}

int QvSocket::SendTo(const void* pv, size_t length, const talk_base::SocketAddress& addr) {
  sockaddr_in saddr;
  addr.ToSockAddr(&saddr);
  int sent = ::sendto(s_, static_cast<const char*>(pv), static_cast<int>(length), 0,
                      reinterpret_cast<sockaddr*>(&saddr), sizeof(saddr));
  RefreshError();
  ASSERT(sent <= static_cast<int>(length));
  if (sent < 0 && IsWouldBlockError(last_error_)) wanted_events_ |= talk_base::DE_WRITE;
  return sent;
}

// Reading is wanted again after data or would-block, and for UDP after any result, so a datagram
// socket keeps listening after a hard error.
int QvSocket::Recv(void* pv, size_t cb) {
  int received = ::recv(s_, static_cast<char*>(pv), static_cast<int>(cb), 0);
  if (received == 0) LOG(LS_WARNING) << "QvSocket::Recv" << ": " << "[SKT] EOF from socket";
  if (received < 0) {
    LOG(LS_WARNING) << "QvSocket::Recv" << ": " << "[SKT] recv: " << received
                    << ", errno: " << WSAGetLastError();
  }
  // A zero-length read returning 0 is not end of stream; with a real buffer, 0 becomes -1 with
  // kEndOfStreamError.
  if (received == 0 && cb != 0) {
    // The peer's close arrives through FD_CLOSE, which is always selected.
    LOG(LS_WARNING) << "QvSocket::Recv" << ": " << "[SKT] EOF from socket; deferring close event";
    SetError(kEndOfStreamError);
    return -1;
  }
  RefreshError();
  bool success = received >= 0 || IsWouldBlockError(last_error_);
  if (udp_ || success) wanted_events_ |= talk_base::DE_READ;
  if (!success) LOG(LS_ERROR) << "QvSocket::Recv" << ": " << "[SKT] Error = " << last_error_;
  return received;
}

// The sender's address is written only when something was received.
int QvSocket::RecvFrom(void* pv, size_t cb, talk_base::SocketAddress* paddr) {
  sockaddr_storage storage = {};
  int len = kAddressBufferSize;
  int received = ::recvfrom(s_, static_cast<char*>(pv), static_cast<int>(cb), 0,
                            reinterpret_cast<sockaddr*>(&storage), &len);
  RefreshError();
  if (received >= 0 && paddr != nullptr) ToSocketAddress(storage, paddr);
  bool success = received >= 0 || IsWouldBlockError(last_error_);
  if (udp_ || success) wanted_events_ |= talk_base::DE_READ;
  if (!success) LOG(LS_VERBOSE) << "QvSocket::RecvFrom" << ": " << "Error = " << last_error_;
  return received;
}

// A listening socket counts as connecting and wants DE_ACCEPT.
int QvSocket::Listen(int backlog) {
  int err = ::listen(s_, backlog);
  RefreshError();
  if (err == 0) {
    conn_state_ = CS_CONNECTING;
    wanted_events_ |= talk_base::DE_ACCEPT;
  }
  return err;
}

// Returns null on failure with the code in last_error_; DE_ACCEPT is wanted again only after a
// successful accept.
talk_base::AsyncSocket* QvSocket::Accept(talk_base::SocketAddress* paddr) {
  sockaddr_storage storage = {};
  int len = kAddressBufferSize;
  SOCKET s = ::accept(s_, reinterpret_cast<sockaddr*>(&storage), &len);
  RefreshError();
  if (s == INVALID_SOCKET) return nullptr;
  wanted_events_ |= talk_base::DE_ACCEPT;
  if (paddr != nullptr) ToSocketAddress(storage, paddr);
  // Only a stream accepts, and what it accepts is a stream.
  return manager_->AdoptSocket(s, SOCK_STREAM);
}

// Setting break_event_ first wakes any WaitOnOwnEvents with kWaitBreak; an already closed socket
// returns 0 and changes nothing.
int QvSocket::Close() {
  if (s_ == INVALID_SOCKET) return 0;
  WSASetEvent(break_event_);
  // Closed before the line is written, so that the peer sees the end without waiting for it.
  const SOCKET closed = s_;
  int err = ::closesocket(s_);
  RefreshError();
  LOG(LS_WARNING) << "QvSocket::Close" << ": " << "[SKT] socket closed s_ = 0x" << std::hex
                  << closed;
  // Resetting state and events lets a later Connect resolve again and keeps waits from selecting
  // events of the old socket.
  s_ = INVALID_SOCKET;
  conn_state_ = CS_CLOSED;
  wanted_events_ = 0;
  if (resolver_ != nullptr) {
    // The worker deletes a released resolver on its own thread; nothing may point back then.
    resolver_->SignalWorkDone.disconnect(this);
    resolver_->Destroy(false);
    resolver_ = nullptr;
  }
  return err;
}

int QvSocket::GetError() const { return last_error_; }

void QvSocket::SetError(int error) { last_error_ = error; }

talk_base::Socket::ConnState QvSocket::GetState() const {
  return static_cast<ConnState>(conn_state_);
}

// Without a remote address the socket counts as not connected and WSAENOTCONN is set.
int QvSocket::EstimateMTU(uint16_t* mtu) {
  talk_base::SocketAddress addr = GetRemoteAddress();
  if (addr.IsAny()) {
    SetError(WSAENOTCONN);
    return -1;
  }
  talk_base::WinPing ping;
  if (!ping.IsValid()) {
    SetError(kProbeFailedError);
    return -1;
  }
  // Plateaus from 65535 down to 296 are probed, largest first; 68 only ends the loop because the 0
  // after it stops it, and the first probe not reported too large gives the MTU, for example 1492.
  for (int level = 0; kPacketMaximums[level + 1] > 0; ++level) {
    talk_base::WinPing::PingResult result =
        ping.Ping(addr.ip(), kPacketMaximums[level] - kIpHeaderSize - kIcmpHeaderSize,
                  kProbeTimeoutMillis, kProbeTtl, false);
    if (result == talk_base::WinPing::PING_FAIL) {
      SetError(kProbeFailedError);
      return -1;
    }
    if (result != talk_base::WinPing::PING_TOO_LARGE) {
      *mtu = kPacketMaximums[level];
      return 0;
    }
  }
  // Reached only if every probe was too large; -1 is returned with last_error_ left as it was.
  ASSERT(false);
  return -1;
}

// Returns -1 for an option that has no Winsock mapping, otherwise getsockopt's own result.
int QvSocket::GetOption(Option opt, int* value) {
  int slevel;
  int sopt;
  if (TranslateOption(opt, &slevel, &sopt) == -1) return -1;
  int optlen = sizeof(*value);
  // Windows writes TCP_NODELAY and SO_KEEPALIVE as one byte: the rest must read as zero.
  *value = 0;
  return ::getsockopt(s_, slevel, sopt, reinterpret_cast<char*>(value), &optlen);
}

int QvSocket::SetOption(Option opt, int value) {
  int slevel;
  int sopt;
  if (TranslateOption(opt, &slevel, &sopt) == -1) return -1;
  return ::setsockopt(s_, slevel, sopt, reinterpret_cast<const char*>(&value), sizeof(value));
}

// Returns -1 for OPT_KEEPALIVE_TCP and unknown options, leaving slevel and sopt unwritten.
int QvSocket::TranslateOption(Option opt, int* slevel, int* sopt) {
  switch (opt) {
    case OPT_DONTFRAGMENT:
      *slevel = IPPROTO_IP;
      *sopt = IP_DONTFRAGMENT;
      break;
    case OPT_RCVBUF:
      *slevel = SOL_SOCKET;
      *sopt = SO_RCVBUF;
      break;
    case OPT_SNDBUF:
      *slevel = SOL_SOCKET;
      *sopt = SO_SNDBUF;
      break;
    case OPT_NODELAY:
      *slevel = IPPROTO_TCP;
      *sopt = TCP_NODELAY;
      break;
    case OPT_KEEPALIVE:
      *slevel = SOL_SOCKET;
      *sopt = SO_KEEPALIVE;
      break;
    case OPT_KEEPALIVE_TCP:
      LOG(LS_WARNING) << "Socket::OPT_KEEPALIVE_TCP not supported.";
      return -1;
    case OPT_REUSEADDR:
      *slevel = SOL_SOCKET;
      *sopt = SO_REUSEADDR;
      break;
    case OPT_TOS:
      *slevel = IPPROTO_IP;
      *sopt = IP_TOS;
      break;
    default:
      ASSERT(false);
      return -1;
  }
  return 0;
}

// Must run right after the Winsock call it reports on; Winsock does not clear the value on
// success, so last_error_ means something only after a failure.
void QvSocket::RefreshError() { last_error_ = WSAGetLastError(); }

// Variants that take explicit flags clear the network event after it fires, while the
// requested-events variants use wanted_events_ and leave it set.
int QvSocket::WaitForEvents(uint32_t flags, int seconds) {
  return WaitOnOwnEvents(flags, SecondsToMs(seconds), true);
}

int QvSocket::WaitForRequestedEvents(int seconds) {
  return WaitOnOwnEvents(wanted_events_, SecondsToMs(seconds), false);
}

int QvSocket::WaitForEventsFor(uint32_t flags, int timeoutMs) {
  return WaitOnOwnEvents(flags, timeoutMs, true);
}

int QvSocket::WaitForRequestedEventsFor(int timeoutMs) {
  return WaitOnOwnEvents(wanted_events_, timeoutMs, false);
}

// A negative count gives -1, an endless wait; 5 gives 5000, and anything above INT_MAX / 1000 =
// 2147483 gives INT_MAX instead of overflowing.
int QvSocket::SecondsToMs(int seconds) {
  if (seconds < 0) return -1;
  // Longer waits than an int of milliseconds holds last that long, which is weeks.
  const int kLongestTimedWait = INT_MAX / 1000;
  return seconds > kLongestTimedWait ? INT_MAX : seconds * 1000;
}

int QvSocket::WaitOnOwnEvents(uint32_t flags, int timeoutMs, bool reset_network_event) {
  // A closed socket cannot be selected, so the wait fails at once.
  if (s_ == INVALID_SOCKET) return kWaitFailed;
  // Replaces the manager's selection of this socket until its next pass selects it again;
  // the manager hears of it after the selection, so that no pass takes its own for current.
  WSAEventSelect(s_, network_event_, EventFlagsToNetworkEvents(flags));
  if (manager_) manager_->SelectionReplaced(s_);
  const DWORD timeout = timeoutMs < 0 ? WSA_INFINITE : static_cast<DWORD>(timeoutMs);
  // WSAWaitForMultipleEvents reports the lowest signaled index, so a network event wins over a
  // break set at the same time.
  WSAEVENT events[2] = {network_event_, break_event_};
  DWORD result = WSAWaitForMultipleEvents(2, events, FALSE, timeout, FALSE);
  if (result == WSA_WAIT_FAILED) {
    LOG(LS_ERROR) << "Socket error, error code:" << WSAGetLastError();
    RefreshError();
    return kWaitFailed;
  }
  if (result == WSA_WAIT_TIMEOUT) return kWaitTimeout;
  if (result == WSA_WAIT_EVENT_0) {
    // A requested-events wait leaves the event set, so that a later wait may wake at once.
    if (reset_network_event) WSAResetEvent(network_event_);
    return kWaitEvent;
  }
  // The break is used up by this wait, so the next wait does not wake at once.
  WSAResetEvent(break_event_);
  return kWaitBreak;
}

// A set break stays pending, so it wakes the current wait or, if none runs, the next one.
void QvSocket::SetBreakEvent() { WSASetEvent(break_event_); }

void QvSocket::ResetBreakEvent() { WSAResetEvent(break_event_); }

// Reads and discards until recv returns 0 or fails, and returns that last result; a would-block
// failure means the buffer is empty and is not logged.
int QvSocket::CleanUpReceiveBuffer() {
  std::vector<char> buffer(kDrainBufferSize);
  int result;
  do {
    result = ::recv(s_, buffer.data(), static_cast<int>(buffer.size()), 0);
    LOG(LS_INFO) << "CleanUpReceiveBuffer - drop packet, size:" << result;
  } while (result > 0);
  RefreshError();
  if (result < 0 && last_error_ != WSAEWOULDBLOCK) {
    LOG(LS_ERROR) << "QvSocket::CleanUpReceiveBuffer" << ": "
                  << "CleanUpReceiveBuffer failed! Error = " << last_error_;
  }
  return result;
}
