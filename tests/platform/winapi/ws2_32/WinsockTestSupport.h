#pragma once
// Loopback helpers for the Winsock tests: Winsock started once, sockets closed by scope.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace winsock_test {

// Starts Winsock for the test and closes every socket it made.
class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override {
    for (SOCKET s : sockets_) closesocket(s);
    WSACleanup();
  }

  SOCKET Keep(SOCKET s) {
    EXPECT_NE(s, INVALID_SOCKET) << "error " << WSAGetLastError();
    sockets_.push_back(s);
    return s;
  }
  SOCKET Tcp() { return Keep(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)); }
  SOCKET Udp() { return Keep(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)); }

  static sockaddr_in Loopback(u_short port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  static sockaddr_in LocalAddress(SOCKET s) {
    sockaddr_in address = {};
    int length = sizeof(address);
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return address;
  }

  // A socket listening on a free loopback port.
  SOCKET Listener() {
    SOCKET s = Tcp();
    sockaddr_in address = Loopback(0);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(listen(s, 8), 0);
    return s;
  }

  // A connected pair: *client connected to the listener, *server accepted from it.
  void ConnectedPair(SOCKET listener, SOCKET* client, SOCKET* server) {
    *client = Tcp();
    sockaddr_in address = LocalAddress(listener);
    ASSERT_EQ(connect(*client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
        << WSAGetLastError();
    *server = Keep(accept(listener, nullptr, nullptr));
  }

  // Closes with a reset rather than the graceful close.
  static void Abort(SOCKET s) {
    LINGER reset = {1, 0};
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&reset), sizeof(reset)),
              0);
    closesocket(s);
  }

  void SetNonBlocking(SOCKET s) {
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
  }

  // A client that connects count times, each time once the listener has closed the connection
  // before; it stops at a refused connect.
  static std::thread ConnectOneAfterAnother(sockaddr_in address, int count) {
    return std::thread([address, count] {
      for (int i = 0; i < count; ++i) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
          closesocket(s);
          return;
        }
        char byte;
        recv(s, &byte, 1, 0);  // returns once the listener has closed its side
        closesocket(s);
      }
    });
  }

 private:
  std::vector<SOCKET> sockets_;
};

}  // namespace winsock_test
