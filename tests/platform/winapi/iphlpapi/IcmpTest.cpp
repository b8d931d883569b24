// ICMP echo over loopback, as the MTU estimate uses it.
#include <winsock2.h>
#include <windows.h>

#include <iphlpapi.h>
#include <icmpapi.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr IPAddr kLoopback = 0x0100007f;  // 127.0.0.1 in network byte order

// A machine that refuses ICMP handles must report ERROR_ACCESS_DENIED. The test is then skipped
// instead of failed.
class IcmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    icmp_ = IcmpCreateFile();
    if (icmp_ == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
      GTEST_SKIP() << "this machine allows no ICMP sockets";
    }
  }
  // Only a handle that SetUp opened is closed; after a skip, icmp_ stays INVALID_HANDLE_VALUE.
  void TearDown() override {
    if (icmp_ != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(IcmpCloseHandle(icmp_));
    }
  }

  HANDLE icmp_ = INVALID_HANDLE_VALUE;
};

TEST_F(IcmpTest, LoopbackAnswersWithTheData) {
  std::string data = "probe data";
  // The reply buffer holds one ICMP_ECHO_REPLY, the echoed data and 8 more bytes, the extra room
  // that RefusedRequests shows is needed.
  std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + data.size() + 8);
  DWORD count = IcmpSendEcho(icmp_, kLoopback, &data[0], static_cast<WORD>(data.size()), nullptr,
                             reply.data(), static_cast<DWORD>(reply.size()), 1000);
  ASSERT_EQ(count, 1u) << GetLastError();
  // The reply buffer begins with the echo reply record, and the echoed bytes are read through its
  // Data pointer.
  const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
  EXPECT_EQ(echo->Status, static_cast<ULONG>(IP_SUCCESS));
  EXPECT_EQ(echo->Address, kLoopback);
  ASSERT_EQ(echo->DataSize, data.size());
  EXPECT_EQ(std::string(static_cast<const char*>(echo->Data), echo->DataSize), data);
}

TEST_F(IcmpTest, LargestUnfragmentedProbeWithTtlOnePassesLoopback) {
  // 65535 - 28 is the largest payload one IP packet carries: 65535 minus a 20-byte IP header and
  // an 8-byte ICMP header. With DF set it must pass unfragmented, and a TTL of 1 is enough on
  // loopback.
  std::vector<unsigned char> data(65535 - 28, 0xA5);
  std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + data.size() + 8);
  IP_OPTION_INFORMATION options = {};
  options.Ttl = 1;
  options.Flags = IP_FLAG_DF;
  DWORD count = IcmpSendEcho(icmp_, kLoopback, data.data(), static_cast<WORD>(data.size()),
                             &options, reply.data(), static_cast<DWORD>(reply.size()), 1000);
  ASSERT_EQ(count, 1u) << GetLastError();
  EXPECT_EQ(reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data())->Status,
            static_cast<ULONG>(IP_SUCCESS));
}

TEST_F(IcmpTest, RefusedRequests) {
  char data[16] = {};
  // This buffer fits the reply record and the data but not the extra 8 bytes, so the call must
  // fail with IP_BUF_TOO_SMALL.
  std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + sizeof(data));
  api_test::WineDeparts("Wine's IcmpSendEcho needs no room for an error record", [&] {
    EXPECT_EQ(IcmpSendEcho(icmp_, kLoopback, data, sizeof(data), nullptr, reply.data(),
                           static_cast<DWORD>(reply.size()), 1000),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(IP_BUF_TOO_SMALL)) << "no room for an error";
  });
  // With the 8 bytes added, the next case can fail only on its handle.
  reply.resize(reply.size() + 8);
  api_test::WineDeparts("Wine's IcmpSendEcho answers a bad handle with ERROR_INVALID_PARAMETER", [&] {
    EXPECT_EQ(IcmpSendEcho(INVALID_HANDLE_VALUE, kLoopback, data, sizeof(data), nullptr, reply.data(),
                           static_cast<DWORD>(reply.size()), 1000),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  });
  // 65535 - 8 bytes of data plus the 8-byte ICMP header and the IP header exceed the largest IP
  // packet.
  std::vector<unsigned char> huge(65535 - 8);
  std::vector<unsigned char> huge_reply(sizeof(ICMP_ECHO_REPLY) + huge.size() + 8);
  api_test::WineDeparts("Wine's IcmpSendEcho answers a request past any IP packet with IP_GENERAL_FAILURE", [&] {
    EXPECT_EQ(IcmpSendEcho(icmp_, kLoopback, huge.data(), static_cast<WORD>(huge.size()), nullptr,
                           huge_reply.data(), static_cast<DWORD>(huge_reply.size()), 1000),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(IP_PACKET_TOO_BIG)) << "beyond any IP packet";
  });
}

}  // namespace
