/*
 * Holds an IPv4 address as a host-order number plus port, or an unresolved hostname with IP 0.
 * Dotted-quad text is parsed into the number; other text is kept as a hostname. Conversion to and
 * from sockaddr_in writes and reads the port and IP byte by byte in network order, so it does not
 * depend on the machine's byte order. Equality and ordering compare hostnames only while the IP is
 * 0.
 */
#include <talk_base/SocketAddress.h>

#include <talk_base/WinsockInitializer.h>

#include <cstring>

namespace talk_base {

namespace {

// Here because every user of sockets links this file.
WinsockInitializer g_winsock_init;

// Winsock structures hold ports and IPs in network byte order: most significant byte first.
void StoreBigEndian(uint32_t value, unsigned char* bytes, int count) {
  // Filling from the last byte backwards: port 8080 (0x1F90) becomes bytes 0x1F, 0x90.
  for (int i = count - 1; i >= 0; --i) {
    bytes[i] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

uint32_t LoadBigEndian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  // Each byte shifts the earlier ones up: bytes 0x1F, 0x90 give 0x1F90.
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

SocketAddress::SocketAddress() : ip_(0), port_(0) {}

SocketAddress::SocketAddress(const std::string& hostname, int port) : ip_(0), port_(0) {
  SetIP(hostname);
  SetPort(port);
}

SocketAddress::SocketAddress(uint32_t ip, int port) : ip_(ip), port_(0) { SetPort(port); }

void SocketAddress::Clear() {
  hostname_.clear();
  ip_ = 0;
  port_ = 0;
}

void SocketAddress::SetIP(const std::string& hostname) {
  uint32_t ip = 0;
  // Text that is not a dotted quad is kept as a hostname with IP 0, to be resolved later.
  if (StringToIP(hostname, &ip)) {
    hostname_.clear();
    ip_ = ip;
  } else {
    hostname_ = hostname;
    ip_ = 0;
  }
}

void SocketAddress::SetIP(uint32_t ip) {
  hostname_.clear();
  ip_ = ip;
}

// Unlike SetIP, keeps the hostname, so ToString still shows the name after resolution.
void SocketAddress::SetResolvedIP(uint32_t ip) { ip_ = ip; }

// Only the low 16 bits survive: 70000 becomes 4464.
void SocketAddress::SetPort(int port) { port_ = static_cast<uint16_t>(port); }

std::string SocketAddress::IPAsString() const { return IPToString(ip_); }

std::string SocketAddress::PortAsString() const { return std::to_string(port_); }

std::string SocketAddress::ToString() const {
  // The hostname wins when present, so an unresolved address prints as name:port.
  return (hostname_.empty() ? IPAsString() : hostname_) + ":" + PortAsString();
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  // With IP 0 two addresses are equal only if their hostnames match; resolved addresses ignore the
  // hostname.
  return ip_ == other.ip_ && port_ == other.port_ && (ip_ != 0 || hostname_ == other.hostname_);
}

bool SocketAddress::operator<(const SocketAddress& other) const {
  if (ip_ != other.ip_) return ip_ < other.ip_;
  // Hostnames order only unresolved addresses, matching the equality rule so the two stay
  // consistent in maps.
  if (ip_ == 0 && hostname_ != other.hostname_) return hostname_ < other.hostname_;
  return port_ < other.port_;
}

void SocketAddress::ToSockAddr(sockaddr_in* saddr) const {
  std::memset(saddr, 0, sizeof(*saddr));
  saddr->sin_family = AF_INET;
  StoreBigEndian(port_, reinterpret_cast<unsigned char*>(&saddr->sin_port), 2);
  StoreBigEndian(ip_, reinterpret_cast<unsigned char*>(&saddr->sin_addr), 4);
}

bool SocketAddress::FromSockAddr(const sockaddr_in& saddr) {
  if (saddr.sin_family != AF_INET) return false;
  hostname_.clear();
  ip_ = LoadBigEndian(reinterpret_cast<const unsigned char*>(&saddr.sin_addr), 4);
  port_ = static_cast<uint16_t>(
      LoadBigEndian(reinterpret_cast<const unsigned char*>(&saddr.sin_port), 2));
  return true;
}

std::string SocketAddress::IPToString(uint32_t ip) {
  return std::to_string((ip >> 24) & 0xFF) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
         std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

bool SocketAddress::StringToIP(const std::string& text, uint32_t* ip) {
  uint32_t value = 0;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    const std::size_t start = pos;
    uint32_t number = 0;
    // At most three digits per part, so "1234.0.0.1" fails at the missing dot after "123".
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      number = number * 10 + static_cast<uint32_t>(text[pos] - '0');
      ++pos;
    }
    if (pos == start || number > 255) return false;
    value = (value << 8) | number;
  }
  if (pos != text.size()) return false;
  *ip = value;
  return true;
}

}  // namespace talk_base
