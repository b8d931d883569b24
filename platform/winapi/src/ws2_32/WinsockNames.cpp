// Name resolution: getaddrinfo and gethostbyname, IPv4 only as the sockets are.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "ws2_32/NameResolver.h"
#include "ws2_32/WinsockApi.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One entry of a getaddrinfo list together with the address it points to; the canonical
// name is a separate block.
struct AddrInfoNode {
  // ADDRINFOA comes first so that the ADDRINFOA pointer handed to the caller is also the node's
  // address, which freeaddrinfo casts back. The sockaddr lives in the same allocation, so ai_addr
  // never needs a free of its own.
  ADDRINFOA info;
  SOCKADDR_IN address;
};

// A null service gives port 0. Otherwise only a non-empty run of decimal digits is accepted. The
// bound is checked after each digit, so "65536" fails on its last digit, long before the unsigned
// long could overflow.
bool ParsePort(PCSTR service, USHORT* port) {
  if (service == nullptr) {
    *port = 0;
    return true;
  }
  unsigned long value = 0;
  if (*service == '\0') return false;
  for (PCSTR p = service; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;  // service names need a services database
    value = value * 10 + (*p - '0');
    if (value > 0xFFFF) return false;
  }
  *port = static_cast<USHORT>(value);
  return true;
}

// The addresses of node in network byte order; 0 or an EAI_ code.
int AddressesOf(PCSTR node, int flags, std::vector<uint32_t>* addresses, std::string* canonical) {
  // With no node, AI_PASSIVE gives the wildcard address for binding and any other flags give the
  // loopback address. The canonical name stays empty in both cases.
  if (node == nullptr) {
    addresses->push_back(htonl((flags & AI_PASSIVE) ? INADDR_ANY : INADDR_LOOPBACK));
    return 0;
  }
  IN_ADDR numeric;
  // A numeric literal needs no lookup and serves as its own canonical name. AI_NUMERICHOST only
  // matters once this parse has failed.
  if (inet_pton(AF_INET, node, &numeric) == 1) {
    addresses->push_back(numeric.s_addr);
    *canonical = node;
    return 0;
  }
  if (flags & AI_NUMERICHOST) return EAI_NONAME;
  int error = winapi::ResolveIpv4(node, addresses, canonical);
  // The resolver's WSANO_DATA becomes EAI_NONAME, and every other code it returns is passed
  // through unchanged.
  return error == WSANO_DATA ? EAI_NONAME : error;
}

// Records the code as the thread's error and returns the same code, so each failure path in
// getaddrinfo is one statement.
int Refuse(int error) {
  WSASetLastError(error);
  return error;
}

}  // namespace

INT WSAAPI getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints,
                       PADDRINFOA* ppResult) {
  // ppResult is checked before anything else and then cleared, so every later refusal leaves the
  // caller's pointer null.
  if (ppResult == nullptr) return Refuse(WSA_INVALID_PARAMETER);
  *ppResult = nullptr;
  if (!winapi::WinsockStarted()) return Refuse(WSANOTINITIALISED);
  if (pNodeName == nullptr && pServiceName == nullptr) return Refuse(EAI_NONAME);
  ADDRINFOA hints = {};
  if (pHints != nullptr) hints = *pHints;
  if (hints.ai_family != AF_UNSPEC && hints.ai_family != AF_INET) return Refuse(EAI_FAMILY);
  if (hints.ai_socktype != 0 && hints.ai_socktype != SOCK_STREAM &&
      hints.ai_socktype != SOCK_DGRAM)
    return Refuse(EAI_SOCKTYPE);
  // Any flag bit beyond these three, such as AI_NUMERICSERV, is refused with EAI_BADFLAGS rather
  // than ignored.
  if (hints.ai_flags & ~(AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST)) return Refuse(EAI_BADFLAGS);
  USHORT port;
  if (!ParsePort(pServiceName, &port)) return Refuse(EAI_SERVICE);
  std::vector<uint32_t> addresses;
  std::string canonical;
  int error = AddressesOf(pNodeName, hints.ai_flags, &addresses, &canonical);
  if (error != 0) return Refuse(error);

  // tail is the slot the next node goes into: first *ppResult, then the previous node's ai_next.
  // This keeps the list in the resolver's order in a single pass.
  PADDRINFOA* tail = ppResult;
  for (uint32_t address : addresses) {
    // Value-initialisation leaves ai_next and ai_canonname null. The last node's ai_next is
    // therefore the terminator, and every node but the first has no name.
    auto* node = new AddrInfoNode();
    node->address.sin_family = AF_INET;
    node->address.sin_port = htons(port);
    node->address.sin_addr.s_addr = address;
    node->info.ai_family = AF_INET;
    node->info.ai_socktype = hints.ai_socktype;
    node->info.ai_protocol = hints.ai_protocol;
    node->info.ai_addrlen = sizeof(node->address);
    node->info.ai_addr = reinterpret_cast<sockaddr*>(&node->address);
    // tail still equals ppResult only for the first node, so only that node gets the name, in its
    // own array that freeaddrinfo releases with delete[].
    if ((hints.ai_flags & AI_CANONNAME) && tail == ppResult) {
      node->info.ai_canonname = new char[canonical.size() + 1];
      std::memcpy(node->info.ai_canonname, canonical.c_str(), canonical.size() + 1);
    }
    *tail = &node->info;
    tail = &node->info.ai_next;
  }
  WSASetLastError(0);
  return 0;
}

VOID WSAAPI freeaddrinfo(PADDRINFOA pAddrInfo) {
  while (pAddrInfo != nullptr) {
    PADDRINFOA next = pAddrInfo->ai_next;
    delete[] pAddrInfo->ai_canonname;
    delete reinterpret_cast<AddrInfoNode*>(pAddrInfo);  // info is the node's first member
    pAddrInfo = next;
  }
}

struct hostent* WSAAPI gethostbyname(const char* name) {
  if (!winapi::WinsockStarted()) {
    WSASetLastError(WSANOTINITIALISED);
    return nullptr;
  }
  if (name == nullptr) {
    WSASetLastError(WSAEFAULT);
    return nullptr;
  }
  // One result per thread, valid until the thread's next call.
  thread_local struct {
    HOSTENT entry;
    std::string name;
    std::vector<uint32_t> addresses;
    std::vector<char*> address_list;
    char* no_aliases[1];
  } result;
  result.addresses.clear();
  result.name.clear();
  // result is reused by every call on this thread. Its vectors are cleared first so that no
  // addresses or name from the previous lookup survive.
  int error = AddressesOf(name, 0, &result.addresses, &result.name);
  if (error != 0) {
    // EAI_NONAME maps to WSAHOST_NOT_FOUND, and other resolver codes are stored as they are.
    WSASetLastError(error == EAI_NONAME ? WSAHOST_NOT_FOUND : error);
    return nullptr;
  }
  // When resolution produced no canonical name, h_name falls back to the text that was asked for.
  if (result.name.empty()) result.name = name;
  result.address_list.clear();
  // The list holds pointers into result.addresses, so that vector must not change until the next
  // call. The trailing null ends the list for the caller.
  for (uint32_t& address : result.addresses)
    result.address_list.push_back(reinterpret_cast<char*>(&address));
  result.address_list.push_back(nullptr);
  result.no_aliases[0] = nullptr;
  result.entry.h_name = &result.name[0];
  result.entry.h_aliases = result.no_aliases;
  result.entry.h_addrtype = AF_INET;
  result.entry.h_length = 4;
  result.entry.h_addr_list = result.address_list.data();
  WSASetLastError(0);
  return &result.entry;
}
