/*
 * Tests how SocketAddress turns text into an IPv4 value or a hostname, its text forms and
 * ordering, resolving a named address, and conversion to and from sockaddr_in. Table cases pair
 * each string with whether StringToIP should accept it and the value expected, and each case is
 * also checked through the constructor.
 */
#include <talk_base/AsyncSocket.h>
#include <talk_base/Dispatcher.h>
#include <talk_base/SocketAddress.h>

#include <gtest/gtest.h>

#include <string>

namespace talk_base {
namespace {

struct TextCase {
  const char* text;
  // Expected packed value; 0 for every string that is not an IP.
  bool is_ip;
  uint32_t ip;
};

TEST(SocketAddressTest, DottedTextIsAnIpAndAnythingElseAName) {
  const TextCase cases[] = {
      {"127.0.0.1", true, 0x7F000001},   {"0.0.0.0", true, 0},
      {"255.255.255.255", true, ~0u},    {"10.1.2.3", true, 0x0A010203},
      {"256.0.0.1", false, 0},           {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},           {"1..2.3", false, 0},
      {"1234.1.1.1", false, 0},          {" 1.2.3.4", false, 0},
      {"localhost", false, 0},           {"", false, 0},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t ip = 99;
    EXPECT_EQ(c.is_ip, SocketAddress::StringToIP(c.text, &ip));
    SocketAddress addr(c.text, 6621);
    EXPECT_EQ(c.ip, addr.ip());
    EXPECT_EQ(6621, addr.port());
    EXPECT_EQ(c.is_ip ? std::string() : std::string(c.text), addr.hostname());
    // The empty string counts neither as an IP nor as an unresolved name.
    EXPECT_EQ(!c.is_ip && *c.text != '\0', addr.IsUnresolvedIP());
  }
}

TEST(SocketAddressTest, TextFormsAndComparison) {
  SocketAddress loopback(0x7F000001, 6621);
  EXPECT_EQ("127.0.0.1", loopback.IPAsString());
  EXPECT_EQ("127.0.0.1:6621", loopback.ToString());
  EXPECT_TRUE(loopback.IsLoopbackIP());
  EXPECT_FALSE(loopback.IsAny());
  EXPECT_EQ(SocketAddress("127.0.0.1", 6621), loopback);
  EXPECT_NE(SocketAddress("127.0.0.1", 6622), loopback);
  // With equal IPs, the lower port orders first.
  EXPECT_TRUE(SocketAddress("127.0.0.1", 6620) < loopback);

  SocketAddress named("example.invalid", 80);
  EXPECT_EQ("example.invalid:80", named.ToString());
  // Resolving keeps the hostname and ends the unresolved state.
  named.SetResolvedIP(0x0A000001);
  EXPECT_FALSE(named.IsUnresolvedIP());
  EXPECT_EQ("example.invalid", named.hostname());
  EXPECT_EQ("10.0.0.1", named.IPAsString());

  SocketAddress empty;
  EXPECT_TRUE(empty.IsAny());
  EXPECT_FALSE(empty.IsUnresolvedIP());
  EXPECT_EQ("0.0.0.0:0", empty.ToString());
}

TEST(SocketAddressTest, RoundTripsThroughTheWinsockStructureInNetworkOrder) {
  SocketAddress addr(0xC0A80102, 0x1234);
  sockaddr_in raw;
  addr.ToSockAddr(&raw);
  EXPECT_EQ(AF_INET, raw.sin_family);
  const unsigned char* port = reinterpret_cast<const unsigned char*>(&raw.sin_port);
  // In network order the port's high byte comes first.
  EXPECT_EQ(0x12, port[0]);
  EXPECT_EQ(0x34, port[1]);
  const unsigned char* ip = reinterpret_cast<const unsigned char*>(&raw.sin_addr);
  // The first octet is stored first, and the last octet last.
  EXPECT_EQ(192, ip[0]);
  EXPECT_EQ(2, ip[3]);

  SocketAddress back;
  ASSERT_TRUE(back.FromSockAddr(raw));
  EXPECT_EQ(addr, back);

  raw.sin_family = 23;  // not IPv4
  EXPECT_FALSE(back.FromSockAddr(raw));
  // A failed conversion leaves the target unchanged.
  EXPECT_EQ(addr, back);
}

}  // namespace
}  // namespace talk_base
