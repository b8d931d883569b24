#pragma once
// Host name lookup for getaddrinfo and gethostbyname, over the system resolver.
#include <cstdint>
#include <string>
#include <vector>

namespace winapi {

// The IPv4 addresses (network byte order) of name, and its canonical name; 0 or a Winsock
// error (WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY, WSANO_DATA).
int ResolveIpv4(const char* name, std::vector<uint32_t>* addresses, std::string* canonical_name);

}  // namespace winapi
