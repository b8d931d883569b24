// Winsock start-up, errors and the BSD-style socket calls over SocketObject.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "ws2_32/SocketObject.h"
#include "ws2_32/WinsockApi.h"

#include <atomic>
#include <cstring>
#include <utility>

// EndpointFromSockaddr and SockaddrFromEndpoint copy exactly sizeof(SOCKADDR_IN) bytes, so these
// sizes must match the Windows layout callers pass in.
static_assert(sizeof(SOCKADDR_IN) == 16, "sockaddr_in keeps the Windows layout");
static_assert(sizeof(SOCKADDR_STORAGE) == 128, "sockaddr_storage is 128 bytes");
static_assert(sizeof(IN_ADDR) == 4, "in_addr is 4 bytes");

namespace winapi {
namespace {

// Counts successful WSAStartup calls minus successful WSACleanup calls; socket() refuses while it
// is 0.
std::atomic<int> startups{0};

int Fail(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

// 0 after success, which also clears the thread's error, else SOCKET_ERROR.
int Outcome(int error) {
  WSASetLastError(error);
  return error == 0 ? 0 : SOCKET_ERROR;
}

// Any bit outside the four known flags gives WSAEOPNOTSUPP and result 0. Example: MSG_OOB |
// MSG_PEEK maps to kFlagOob | kFlagPeek = 3.
int TransferFlags(int flags, int* error) {
  if (flags & ~(MSG_OOB | MSG_PEEK | MSG_DONTROUTE | MSG_WAITALL)) {
    *error = WSAEOPNOTSUPP;
    return 0;
  }
  int result = 0;
  if (flags & MSG_OOB) result |= kFlagOob;
  if (flags & MSG_PEEK) result |= kFlagPeek;
  if (flags & MSG_DONTROUTE) result |= kFlagDontRoute;
  if (flags & MSG_WAITALL) result |= kFlagWaitAll;
  *error = 0;
  return result;
}

struct OptionName {
  int level;
  int name;
  SocketOption option;
};

// TranslateOption scans this list in order for the (level, name) pair. SO_LINGER is absent because
// getsockopt and setsockopt handle it before translation.
constexpr OptionName kOptions[] = {
    {SOL_SOCKET, SO_ACCEPTCONN, SocketOption::kAcceptConn},
    {SOL_SOCKET, SO_BROADCAST, SocketOption::kBroadcast},
    {SOL_SOCKET, SO_ERROR, SocketOption::kError},
    {SOL_SOCKET, SO_KEEPALIVE, SocketOption::kKeepAlive},
    {SOL_SOCKET, SO_RCVBUF, SocketOption::kReceiveBuffer},
    {SOL_SOCKET, SO_REUSEADDR, SocketOption::kReuseAddr},
    {SOL_SOCKET, SO_SNDBUF, SocketOption::kSendBuffer},
    {SOL_SOCKET, SO_TYPE, SocketOption::kType},
    {IPPROTO_TCP, TCP_NODELAY, SocketOption::kNoDelay},
    {IPPROTO_IP, IP_TOS, SocketOption::kTypeOfService},
    {IPPROTO_IP, IP_TTL, SocketOption::kTimeToLive},
    {IPPROTO_IP, IP_DONTFRAGMENT, SocketOption::kDontFragment},
};

// 0 with *option set, or the Winsock error for an unknown level or option.
int TranslateOption(int level, int name, SocketOption* option) {
  // A level other than these three gives WSAEINVAL; a known level with an unlisted name gives
  // WSAENOPROTOOPT.
  if (level != SOL_SOCKET && level != IPPROTO_TCP && level != IPPROTO_IP) return WSAEINVAL;
  for (const auto& entry : kOptions) {
    if (entry.level == level && entry.name == name) {
      *option = entry.option;
      return 0;
    }
  }
  return WSAENOPROTOOPT;
}

}  // namespace

std::shared_ptr<SocketObject> LookupSocket(SOCKET s) {
  // The SOCKET value is the handle value itself. A handle of another kind, or no handle at all,
  // yields null with WSAENOTSOCK set.
  auto socket = LookupHandleAs<SocketObject>(reinterpret_cast<HANDLE>(s));
  if (!socket) WSASetLastError(WSAENOTSOCK);
  return socket;
}

bool WinsockStarted() { return startups.load() > 0; }

int EndpointFromSockaddr(const sockaddr* name, int namelen, Ipv4Endpoint* endpoint) {
  // A namelen above 16 is accepted, and only the first 16 bytes are read. The memcpy reads the
  // caller's bytes without relying on their alignment.
  if (name == nullptr || namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return WSAEFAULT;
  SOCKADDR_IN address;
  std::memcpy(&address, name, sizeof(address));
  if (address.sin_family != AF_INET) return WSAEAFNOSUPPORT;
  // Address and port keep network byte order, copied unchanged.
  endpoint->address = address.sin_addr.s_addr;
  endpoint->port = address.sin_port;
  return 0;
}

int SockaddrFromEndpoint(const Ipv4Endpoint& endpoint, sockaddr* name, int* namelen) {
  // The buffer must hold at least 16 bytes; exactly 16 are written, and *namelen is set to 16 even
  // when the buffer is larger.
  if (name == nullptr || namelen == nullptr || *namelen < static_cast<int>(sizeof(SOCKADDR_IN)))
    return WSAEFAULT;
  SOCKADDR_IN address = {};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.s_addr = endpoint.address;
  std::memcpy(name, &address, sizeof(address));
  *namelen = sizeof(address);
  return 0;
}

}  // namespace winapi

using winapi::Ipv4Endpoint;
using winapi::LookupSocket;

int WSAAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  if (lpWSAData == nullptr) return WSAEFAULT;
  BYTE major = LOBYTE(wVersionRequested);
  BYTE minor = HIBYTE(wVersionRequested);
  // Zeroing first leaves every field not set below at 0, including on the WSAVERNOTSUPPORTED path.
  std::memset(lpWSAData, 0, sizeof(*lpWSAData));
  lpWSAData->wHighVersion = MAKEWORD(2, 2);
  if (major == 0) {
    lpWSAData->wVersion = MAKEWORD(2, 2);
    return WSAVERNOTSUPPORTED;
  }
  bool above = major > 2 || (major == 2 && minor > 2);
  lpWSAData->wVersion = above ? MAKEWORD(2, 2) : wVersionRequested;
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  // Only a successful start-up counts, and each one needs its own WSACleanup.
  ++winapi::startups;
  return 0;
}

int WSAAPI WSACleanup() {
  int count = winapi::startups.load();
  // The loop decrements only while the count is positive. A failed compare_exchange_weak reloads
  // count, so a concurrent cleanup that reaches 0 ends the loop here with WSANOTINITIALISED.
  while (count > 0 && !winapi::startups.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return winapi::Fail(WSANOTINITIALISED);
  return 0;
}

int WSAAPI WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WSAAPI WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

SOCKET WSAAPI socket(int af, int type, int protocol) {
  if (!winapi::WinsockStarted()) {
    WSASetLastError(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  int error = 0;
  winapi::SocketKind kind = winapi::SocketKind::kStream;
  // Only AF_INET is accepted. Example: SOCK_DGRAM with IPPROTO_TCP gives WSAEPROTONOSUPPORT, and
  // SOCK_RAW gives WSAESOCKTNOSUPPORT.
  if (af != AF_INET) {
    error = WSAEAFNOSUPPORT;
  } else if (type == SOCK_STREAM) {
    if (protocol != 0 && protocol != IPPROTO_TCP) error = WSAEPROTONOSUPPORT;
  } else if (type == SOCK_DGRAM) {
    kind = winapi::SocketKind::kDatagram;
    if (protocol != 0 && protocol != IPPROTO_UDP) error = WSAEPROTONOSUPPORT;
  } else {
    error = WSAESOCKTNOSUPPORT;
  }
  std::shared_ptr<winapi::SocketObject> object;
  // Open runs only after the checks pass; when it fails, error holds its Winsock code.
  if (error == 0) object = winapi::SocketObject::Open(kind, &error);
  if (!object) {
    WSASetLastError(error);
    return INVALID_SOCKET;
  }
  WSASetLastError(0);
  // The handle table takes ownership, and the returned SOCKET is the new handle.
  return reinterpret_cast<SOCKET>(winapi::InsertHandle(std::move(object)));
}

int WSAAPI closesocket(SOCKET s) {
  // Out of the table first, in the same step that tells it is a socket.
  auto object = winapi::RemoveHandleAs<winapi::SocketObject>(reinterpret_cast<HANDLE>(s));
  if (!object) return winapi::Fail(WSAENOTSOCK);
  // Calls that took the object through LookupSocket before the removal still hold references, so
  // the Linux socket stays open until they finish.
  object->Close();
  return winapi::Outcome(0);
}

int WSAAPI bind(SOCKET s, const struct sockaddr* name, int namelen) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  Ipv4Endpoint local;
  int error = winapi::EndpointFromSockaddr(name, namelen, &local);
  if (error == 0) error = object->Bind(local);
  return winapi::Outcome(error);
}

int WSAAPI listen(SOCKET s, int backlog) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  return winapi::Outcome(object->Listen(backlog));
}

SOCKET WSAAPI accept(SOCKET s, struct sockaddr* addr, int* addrlen) {
  auto object = LookupSocket(s);
  if (!object) return INVALID_SOCKET;
  // The address buffer is checked before Accept, so a bad buffer fails without taking a connection
  // from the queue.
  if (addr != nullptr && (addrlen == nullptr || *addrlen < static_cast<int>(sizeof(SOCKADDR_IN)))) {
    WSASetLastError(WSAEFAULT);
    return INVALID_SOCKET;
  }
  Ipv4Endpoint peer;
  int error = 0;
  auto accepted = object->Accept(&peer, &error);
  if (!accepted) {
    WSASetLastError(error);
    return INVALID_SOCKET;
  }
  // The length was checked above, so this conversion does not fail.
  if (addr != nullptr) winapi::SockaddrFromEndpoint(peer, addr, addrlen);
  WSASetLastError(0);
  return reinterpret_cast<SOCKET>(winapi::InsertHandle(std::move(accepted)));
}

int WSAAPI connect(SOCKET s, const struct sockaddr* name, int namelen) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  Ipv4Endpoint remote;
  int error = winapi::EndpointFromSockaddr(name, namelen, &remote);
  if (error == 0) error = object->Connect(remote);
  return winapi::Outcome(error);
}

int WSAAPI send(SOCKET s, const char* buf, int len, int flags) {
  return sendto(s, buf, len, flags, nullptr, 0);
}

int WSAAPI sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to,
                  int tolen) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  // A negative length, or a null buffer with a positive length, is WSAEFAULT; a null buffer with
  // length 0 passes.
  if (len < 0 || (buf == nullptr && len > 0)) return winapi::Fail(WSAEFAULT);
  int error = 0;
  int transfer_flags = winapi::TransferFlags(flags, &error);
  Ipv4Endpoint remote;
  // A null to means send to the connected peer; otherwise tolen is checked by
  // EndpointFromSockaddr.
  if (error == 0 && to != nullptr) error = winapi::EndpointFromSockaddr(to, tolen, &remote);
  int sent = 0;
  if (error == 0)
    error = object->Send(buf, len, transfer_flags, to != nullptr ? &remote : nullptr, &sent);
  if (error != 0) return winapi::Fail(error);
  WSASetLastError(0);
  return sent;
}

int WSAAPI recv(SOCKET s, char* buf, int len, int flags) {
  return recvfrom(s, buf, len, flags, nullptr, nullptr);
}

int WSAAPI recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from,
                    int* fromlen) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return winapi::Fail(WSAEFAULT);
  // The address buffer is checked before Receive, so no data is taken when the sender could not be
  // written back.
  if (from != nullptr && (fromlen == nullptr || *fromlen < static_cast<int>(sizeof(SOCKADDR_IN))))
    return winapi::Fail(WSAEFAULT);
  int error = 0;
  int transfer_flags = winapi::TransferFlags(flags, &error);
  Ipv4Endpoint peer;
  int received = 0;
  if (error == 0)
    error = object->Receive(buf, len, transfer_flags, from != nullptr ? &peer : nullptr, &received);
  if (error != 0) return winapi::Fail(error);
  // The sender's address is written only after a successful receive.
  if (from != nullptr) winapi::SockaddrFromEndpoint(peer, from, fromlen);
  WSASetLastError(0);
  return received;
}

int WSAAPI shutdown(SOCKET s, int how) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  return winapi::Outcome(object->Shutdown(how));
}

int WSAAPI ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  if (argp == nullptr) return winapi::Fail(WSAEFAULT);
  // Any nonzero *argp turns non-blocking mode on. FIONREAD writes the byte count into *argp, and
  // any other command is WSAEINVAL.
  if (cmd == FIONBIO) return winapi::Outcome(object->SetNonBlocking(*argp != 0));
  if (cmd == FIONREAD) return winapi::Outcome(object->BytesAvailable(argp));
  return winapi::Fail(WSAEINVAL);
}

// Windows keeps TCP_NODELAY and SO_KEEPALIVE in one byte: it reads and writes that byte alone.
static bool IsOneByteOption(winapi::SocketOption option) {
  return option == winapi::SocketOption::kNoDelay || option == winapi::SocketOption::kKeepAlive;
}

int WSAAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  if (optval == nullptr || optlen == nullptr) return winapi::Fail(WSAEFAULT);
  // SO_LINGER bypasses the option table: LINGER holds two u_short fields, and on is written as 0
  // or 1.
  if (level == SOL_SOCKET && optname == SO_LINGER) {
    if (*optlen < static_cast<int>(sizeof(LINGER))) return winapi::Fail(WSAEFAULT);
    int on = 0, seconds = 0;
    int error = object->GetLinger(&on, &seconds);
    if (error != 0) return winapi::Fail(error);
    LINGER value = {static_cast<u_short>(on != 0), static_cast<u_short>(seconds)};
    std::memcpy(optval, &value, sizeof(value));
    *optlen = sizeof(value);
    return winapi::Outcome(0);
  }
  winapi::SocketOption option;
  int error = winapi::TranslateOption(level, optname, &option);
  if (error != 0) return winapi::Fail(error);
  // Example: TCP_NODELAY is accepted with *optlen 1 and written as a single byte 0 or 1 with
  // *optlen set to 1; SO_RCVBUF needs 4 bytes.
  const int size = IsOneByteOption(option) ? 1 : static_cast<int>(sizeof(int));
  if (*optlen < size) return winapi::Fail(WSAEFAULT);
  int value = 0;
  error = object->GetOption(option, &value);
  if (error != 0) return winapi::Fail(error);
  if (size == 1)
    *optval = static_cast<char>(value != 0);
  else
    std::memcpy(optval, &value, sizeof(value));
  *optlen = size;
  return winapi::Outcome(0);
}

int WSAAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  if (optval == nullptr) return winapi::Fail(WSAEFAULT);
  if (level == SOL_SOCKET && optname == SO_LINGER) {
    if (optlen < static_cast<int>(sizeof(LINGER))) return winapi::Fail(WSAEFAULT);
    LINGER value;
    std::memcpy(&value, optval, sizeof(value));
    // A nonzero l_onoff is passed as 1; l_linger is passed unchanged.
    return winapi::Outcome(object->SetLinger(value.l_onoff != 0, value.l_linger));
  }
  winapi::SocketOption option;
  int error = winapi::TranslateOption(level, optname, &option);
  if (error != 0) return winapi::Fail(error);
  if (IsOneByteOption(option)) {
    if (optlen < 1) return winapi::Fail(WSAEFAULT);
    // Only the first byte of optval is read, and any nonzero byte sets the option to 1.
    return winapi::Outcome(object->SetOption(option, *optval != 0));
  }
  if (optlen < static_cast<int>(sizeof(int))) return winapi::Fail(WSAEFAULT);
  int value;
  // The memcpy reads the caller's value without relying on its alignment.
  std::memcpy(&value, optval, sizeof(value));
  return winapi::Outcome(object->SetOption(option, value));
}

int WSAAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  Ipv4Endpoint local;
  int error = object->LocalAddress(&local);
  // The address is converted only after LocalAddress succeeds; an error from either step is
  // reported through Outcome.
  if (error == 0) error = winapi::SockaddrFromEndpoint(local, name, namelen);
  return winapi::Outcome(error);
}

int WSAAPI getpeername(SOCKET s, struct sockaddr* name, int* namelen) {
  auto object = LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  Ipv4Endpoint peer;
  int error = object->PeerAddress(&peer);
  if (error == 0) error = winapi::SockaddrFromEndpoint(peer, name, namelen);
  return winapi::Outcome(error);
}
