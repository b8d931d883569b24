// What the layer leaves out of Winsock: IPv6.
#include "WinsockTestSupport.h"

namespace {

class LayerLimitsTest : public winsock_test::WinsockTest {};

TEST_F(LayerLimitsTest, IPv6SocketsAreRefused) {
  WSASetLastError(0);
  EXPECT_EQ(socket(AF_INET6, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

}  // namespace
