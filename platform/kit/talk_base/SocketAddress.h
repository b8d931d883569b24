#pragma once
// An IPv4 socket address: a host name or an IP address, and a port.
//
// The IP is kept in host byte order. An address given by a name that is not a dotted IPv4
// text stays unresolved (IP 0) until a resolver sets its IP; the name is kept either way.
#include <winsock2.h>

#include <cstdint>
#include <string>

namespace talk_base {

class SocketAddress {
 public:
  SocketAddress();
  // hostname is a dotted IPv4 text or a host name.
  SocketAddress(const std::string& hostname, int port);
  SocketAddress(uint32_t ip, int port);

  void Clear();

  // A dotted IPv4 text sets the IP and clears the name; anything else becomes the name of
  // an unresolved address.
  void SetIP(const std::string& hostname);
  void SetIP(uint32_t ip);
  // Sets the IP found for the name, keeping the name.
  void SetResolvedIP(uint32_t ip);
  void SetPort(int port);

  const std::string& hostname() const { return hostname_; }
  uint32_t ip() const { return ip_; }
  uint16_t port() const { return port_; }

  std::string IPAsString() const;
  std::string PortAsString() const;
  // "host:port", with the name when there is one and the dotted IP otherwise.
  std::string ToString() const;

  // The any-address 0.0.0.0.
  bool IsAny() const { return ip_ == 0; }
  bool IsLoopbackIP() const { return (ip_ >> 24) == 127; }
  // A host name whose IP is not known yet.
  bool IsUnresolvedIP() const { return IsAny() && !hostname_.empty(); }

  bool operator==(const SocketAddress& other) const;
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }
  bool operator<(const SocketAddress& other) const;

  void ToSockAddr(sockaddr_in* saddr) const;
  // False, leaving the address unchanged, when the structure is not an IPv4 address.
  bool FromSockAddr(const sockaddr_in& saddr);

  static std::string IPToString(uint32_t ip);
  // Parses a dotted IPv4 text of four decimal parts of 0 to 255.
  static bool StringToIP(const std::string& text, uint32_t* ip);

 private:
  std::string hostname_;
  uint32_t ip_;
  uint16_t port_;
};

}  // namespace talk_base
