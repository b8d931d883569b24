#pragma once
// Helpers shared by the Winsock entry points (Winsock.cpp, EventSelect.cpp, WinsockNames.cpp).
#include <winsock2.h>

#include "ws2_32/SocketObject.h"

#include <memory>

namespace winapi {

// The socket behind s, or null with WSAENOTSOCK as the thread's error.
std::shared_ptr<SocketObject> LookupSocket(SOCKET s);
bool WinsockStarted();
// Winsock sockaddr_in and the plain endpoint; 0 or WSAEFAULT / WSAEAFNOSUPPORT.
int EndpointFromSockaddr(const sockaddr* name, int namelen, Ipv4Endpoint* endpoint);
int SockaddrFromEndpoint(const Ipv4Endpoint& endpoint, sockaddr* name, int* namelen);

}  // namespace winapi
