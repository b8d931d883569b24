/*
 * Resolves a host name to an IPv4 address when the SignalThread base runs DoWork. The address set
 * before the work is read and updated in place. error_ is left at 0 on success, or set to the
 * look-up's error.
 */
#include <talk_base/AsyncResolver.h>

#include <ws2tcpip.h>

#include <cstring>

namespace talk_base {

AsyncResolver::AsyncResolver() : error_(0) {}

void AsyncResolver::DoWork() {
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  error_ = getaddrinfo(addr_.hostname().c_str(), nullptr, &hints, &result);
  if (error_ != 0) return;
  // Preset so that a result list with no usable IPv4 entry reports host not found rather than
  // success.
  error_ = WSAHOST_NOT_FOUND;
  for (const addrinfo* entry = result; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
    sockaddr_in found;
    std::memcpy(&found, entry->ai_addr, sizeof(found));
    SocketAddress resolved;
    resolved.FromSockAddr(found);
    addr_.SetResolvedIP(resolved.ip());
    error_ = 0;
    break;
  }
  freeaddrinfo(result);
}

}  // namespace talk_base
