/*
 * Resolves a name to IPv4 addresses through getaddrinfo and maps its failures onto Winsock codes.
 * Each result contributes its address in network byte order, and the first canonical name found is
 * kept.
 */
#include "ws2_32/NameResolver.h"

#include <windows.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace winapi {

int ResolveIpv4(const char* name, std::vector<uint32_t>* addresses, std::string* canonical_name) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  // Without a socket type, each address would come back once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  int result = ::getaddrinfo(name, nullptr, &hints, &found);
  switch (result) {
    case 0: break;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    default: return WSANO_RECOVERY;
  }
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    // A canonical name the caller passed in non-empty is kept.
    if (canonical_name->empty() && entry->ai_canonname != nullptr)
      *canonical_name = entry->ai_canonname;
    addresses->push_back(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
  }
  ::freeaddrinfo(found);
  // Addresses are appended and the vector is never cleared, so a caller's non-empty vector never
  // yields WSANO_DATA.
  return addresses->empty() ? WSANO_DATA : 0;
}

}  // namespace winapi
