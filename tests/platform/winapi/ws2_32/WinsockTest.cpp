// The BSD-style Winsock calls over real loopback sockets, with Windows' error codes.
#include "WinsockTestSupport.h"

#include "ApiTest.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

namespace {

using winsock_test::WinsockTest;

TEST(WinsockLayoutTest, SockaddrInKeepsTheWindowsLayout) {
  EXPECT_EQ(sizeof(sockaddr_in), 16u);
  EXPECT_EQ(offsetof(sockaddr_in, sin_port), 2u);
  EXPECT_EQ(offsetof(sockaddr_in, sin_addr), 4u);
  sockaddr_in address = {};
  address.sin_addr.S_un.S_addr = 0x0100007f;
  EXPECT_EQ(address.sin_addr.s_addr, 0x0100007fu);
  EXPECT_EQ(address.sin_addr.S_un.S_un_b.s_b1, 0x7f);
  // SOCKET is pointer-sized, and INVALID_SOCKET has all bits set (~0 converted to the unsigned
  // SOCKET). FIONBIO must carry exactly the numeric value written here, so that ioctlsocket
  // recognises the command.
  EXPECT_EQ(sizeof(SOCKET), sizeof(void*));
  EXPECT_EQ(INVALID_SOCKET, static_cast<SOCKET>(~0));
  EXPECT_EQ(static_cast<unsigned long>(FIONBIO), 0x8004667EUL);
}

// Asking for 2.2 or 1.1 gets exactly that version, and 2.2 is the highest supported. Asking for
// 3.0, above the highest, falls back to 2.2, while 0.9 is below every supported version and fails.
// There are three successful start-ups, and the three cleanups bring the count back to zero. The
// failed start-up adds nothing to the count, which the next test depends on.
TEST(WinsockStartupTest, NegotiatesTheVersion) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
}

// No fixture starts Winsock here. So cleanup itself fails with WSANOTINITIALISED, and socket
// creation is refused with the same code.
TEST(WinsockStartupTest, SocketNeedsStartup) {
  // Balanced start-ups elsewhere leave the count at zero here.
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(WinsockTest, StreamRoundTripWithPeek) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);

  ASSERT_EQ(send(client, "hello", 5, 0), 5);
  char buffer[16] = {};
  // MSG_PEEK with a length of 2 copies "he" but leaves all five bytes queued, which is why the
  // plain recv that follows still returns the whole "hello".
  ASSERT_EQ(recv(server, buffer, 2, MSG_PEEK), 2);
  EXPECT_EQ(std::string(buffer, 2), "he");
  ASSERT_EQ(recv(server, buffer, sizeof(buffer), 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");

  sockaddr_in peer = {};
  int length = sizeof(peer);
  // On the accepted side, getpeername writes the full 16-byte length, the loopback address and the
  // client's ephemeral port, which is read back from the client through getsockname.
  ASSERT_EQ(getpeername(server, reinterpret_cast<sockaddr*>(&peer), &length), 0);
  EXPECT_EQ(length, static_cast<int>(sizeof(peer)));
  EXPECT_EQ(peer.sin_family, AF_INET);
  EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(peer.sin_port, LocalAddress(client).sin_port);
}

TEST_F(WinsockTest, AcceptReportsThePeer) {
  SOCKET listener = Listener();
  SOCKET client = Tcp();
  sockaddr_in address = LocalAddress(listener);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  sockaddr_in peer = {};
  int length = sizeof(peer);
  // Keep registers the accepted socket so TearDown closes it. The peer that accept fills in
  // carries the client's own local port.
  Keep(accept(listener, reinterpret_cast<sockaddr*>(&peer), &length));
  EXPECT_EQ(peer.sin_port, LocalAddress(client).sin_port);
  // A connection waits, so that a call that waits for one before it checks the length returns.
  SOCKET waiting = Tcp();
  ASSERT_EQ(connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Four bytes cannot hold the 16-byte sockaddr_in, so accept fails with WSAEFAULT instead of
  // handing over the waiting connection.
  int small = 4;
  EXPECT_EQ(accept(listener, reinterpret_cast<sockaddr*>(&peer), &small), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(WinsockTest, GracefulCloseReadsAsZeroAndShutdownAsError) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  // After SD_SEND on the client, the server's recv reads 0 (end of stream), and the client's own
  // send fails with WSAESHUTDOWN. After SD_RECEIVE on the server, its recv fails with WSAESHUTDOWN
  // instead of returning 0 again.
  ASSERT_EQ(shutdown(client, SD_SEND), 0);
  char buffer[4];
  EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), 0);
  EXPECT_EQ(send(client, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
  ASSERT_EQ(shutdown(server, SD_RECEIVE), 0);
  EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
}

TEST_F(WinsockTest, AbortiveCloseReadsAsReset) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  // Abort closes with a zero linger timeout, so the server sees a reset rather than an end of
  // stream. The expectations run inside WineDeparts, labelled with how Wine answers otherwise.
  Abort(client);
  api_test::WineDeparts("Wine reads a connection that its peer reset as closed gracefully", [&] {
    char buffer[4];
    EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  });
}

TEST_F(WinsockTest, NonBlockingCallsWouldBlock) {
  SOCKET listener = Listener();
  SetNonBlocking(listener);
  // A non-blocking listener with no connection queued fails accept at once with WSAEWOULDBLOCK
  // instead of waiting.
  EXPECT_EQ(accept(listener, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  SOCKET client = Tcp();
  SetNonBlocking(client);
  sockaddr_in address = LocalAddress(listener);
  // On loopback a non-blocking connect may finish at once (0) or still be in progress
  // (WSAEWOULDBLOCK); the short-circuit reads the error only when the result is not 0.
  int result = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  EXPECT_TRUE(result == 0 || WSAGetLastError() == WSAEWOULDBLOCK) << WSAGetLastError();
  char buffer[4];
  // The recv that follows may find the connect still pending (WSAENOTCONN) or finished with no
  // data yet (WSAEWOULDBLOCK). Both mean nothing was read.
  EXPECT_EQ(recv(client, buffer, sizeof(buffer), 0), SOCKET_ERROR);
  EXPECT_TRUE(WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAENOTCONN);

  // available starts at 99 so that the check proves FIONREAD actually wrote 0 for an empty receive
  // queue.
  u_long available = 99;
  EXPECT_EQ(ioctlsocket(client, FIONREAD, &available), 0);
  EXPECT_EQ(available, 0u);
  api_test::WineDeparts("Wine answers an unknown ioctlsocket command with WSAEOPNOTSUPP, where Windows "
                        "documents WSAEINVAL",
                        [&] {
                          // An ioctl command code that the layer does not know must fail with
                          // WSAEINVAL, the answer Windows documents.
                          EXPECT_EQ(ioctlsocket(client, 0x1234, &available), SOCKET_ERROR);
                          EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
                        });
}

TEST_F(WinsockTest, SendWouldBlockOnceThePeerStopsReading) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  SetNonBlocking(client);
  std::string chunk(65536, 'x');
  int result = 0;
  // The server never reads, so the non-blocking client fills both socket buffers with 64 KiB
  // chunks. Within at most 1000 chunks (65,536,000 bytes) a send must fail with WSAEWOULDBLOCK.
  // The loop stops at the first SOCKET_ERROR; a partial send returns a count and lets the loop go
  // on.
  for (int i = 0; i < 1000 && result != SOCKET_ERROR; ++i)
    result = send(client, chunk.data(), static_cast<int>(chunk.size()), 0);
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(WinsockTest, ErrorsHaveTheirWinsockCodes) {
  SOCKET unbound = Tcp();
  char buffer[4];
  sockaddr_in address;
  int length = sizeof(address);
  int value = 0;
  int value_length = sizeof(value);
  // Each case is one failing call with the Winsock code it must leave. Calls that return a SOCKET
  // are mapped to SOCKET_ERROR on INVALID_SOCKET, so that every run yields an int.
  struct Case {
    const char* call;
    std::function<int()> run;
    int error;
    const char* wine_departs = nullptr;  // why Wine answers otherwise than Windows
  } cases[] = {
      {"recv on no socket", [&] { return recv(INVALID_SOCKET, buffer, 4, 0); }, WSAENOTSOCK},
      {"send before connecting", [&] { return send(unbound, "x", 1, 0); }, WSAENOTCONN,
       "Wine's send on a stream never connected fails with WSAECONNRESET"},
      {"recv before connecting", [&] { return recv(unbound, buffer, 4, 0); }, WSAENOTCONN},
      {"listen before bind", [&] { return listen(unbound, 1); }, WSAEINVAL},
      {"accept before listen",
       [&] { return accept(unbound, nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0; },
       WSAEINVAL},
      {"getsockname before bind",
       [&] { return getsockname(unbound, reinterpret_cast<sockaddr*>(&address), &length); },
       WSAEINVAL},
      {"getpeername before connecting",
       [&] { return getpeername(unbound, reinterpret_cast<sockaddr*>(&address), &length); },
       WSAENOTCONN},
      {"unknown option",
       [&] {
         return getsockopt(unbound, SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&value),
                           &value_length);
       },
       WSAENOPROTOOPT},
      {"unknown flags", [&] { return recv(unbound, buffer, 4, 0x4000); }, WSAEOPNOTSUPP,
       "Wine checks the connection before the flags"},
      {"stream over UDP",
       [&] {
         return socket(AF_INET, SOCK_STREAM, IPPROTO_UDP) == INVALID_SOCKET ? SOCKET_ERROR : 0;
       },
       WSAEPROTONOSUPPORT},
  };
  for (const auto& c : cases) {
    auto check = [&] {
      // The last error is cleared first, so a code left by an earlier case cannot satisfy this
      // one. Cases that name a Wine departure run their check inside WineDeparts.
      WSASetLastError(0);
      EXPECT_EQ(c.run(), SOCKET_ERROR) << c.call;
      EXPECT_EQ(WSAGetLastError(), c.error) << c.call;
    };
    if (c.wine_departs) {
      api_test::WineDeparts(c.wine_departs, check);
    } else {
      check();
    }
  }
}

TEST_F(WinsockTest, ConnectToAClosedPortIsRefused) {
  SOCKET probe = Listener();
  sockaddr_in address = LocalAddress(probe);
  // The port came from a listener that has just been closed, so connecting to it gets an immediate
  // WSAECONNREFUSED rather than a wait.
  closesocket(probe);  // the port is free now and nobody listens
  SOCKET client = Tcp();
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

TEST_F(WinsockTest, LingerIsForConnectionsOnly) {
  SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(udp, INVALID_SOCKET);
  linger value = {};
  int length = sizeof(value);
  // SO_LINGER exists only for connection-oriented sockets: on UDP getsockopt fails with
  // WSAENOPROTOOPT, while TCP reads it back.
  EXPECT_EQ(getsockopt(udp, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&value), &length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  closesocket(udp);
  SOCKET tcp = Tcp();
  EXPECT_EQ(getsockopt(tcp, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&value), &length), 0);
}

TEST_F(WinsockTest, OptionsReadBackAsSet) {
  SOCKET s = Tcp();
  struct Case {
    int level;
    int name;
    int value;
  } cases[] = {
      {SOL_SOCKET, SO_RCVBUF, 0x10000}, {SOL_SOCKET, SO_SNDBUF, 0x10000},
      // Sizes that Linux rounds (below its minimum, odd) read back unchanged too.
      {SOL_SOCKET, SO_RCVBUF, 100},     {SOL_SOCKET, SO_SNDBUF, 12345},
      {SOL_SOCKET, SO_KEEPALIVE, 1},    {SOL_SOCKET, SO_REUSEADDR, 1},
      {IPPROTO_TCP, TCP_NODELAY, 1},    {IPPROTO_TCP, TCP_NODELAY, 0},
      {IPPROTO_IP, IP_TOS, 0x10},       {IPPROTO_IP, IP_DONTFRAGMENT, 1},
      {IPPROTO_IP, IP_DONTFRAGMENT, 0}, {IPPROTO_IP, IP_TTL, 7},
  };
  for (const auto& c : cases) {
    // Every option is set from an int of sizeof(int) bytes. If any set fails, the Winsock error
    // goes into the failure message, and the remaining cases are skipped.
    ASSERT_EQ(setsockopt(s, c.level, c.name, reinterpret_cast<const char*>(&c.value), sizeof(int)),
              0)
        << c.level << "/" << c.name << " error " << WSAGetLastError();
    int value = -1;
    int length = sizeof(value);
    ASSERT_EQ(getsockopt(s, c.level, c.name, reinterpret_cast<char*>(&value), &length), 0);
    if ((c.level == IPPROTO_TCP && c.name == TCP_NODELAY) ||
        (c.level == SOL_SOCKET && c.name == SO_KEEPALIVE)) {
      EXPECT_EQ(length, 1) << "Windows keeps these in one byte";
      // Only one byte is written into value, which started at -1. Example: a stored 1 leaves
      // 0xFFFFFF01, and masking with 0xFF gives 1.
      value &= 0xFF;
    } else {
      EXPECT_EQ(length, static_cast<int>(sizeof(int))) << c.level << "/" << c.name;
    }
    // Flags compare only as zero or non-zero. Values above 1 must read back exactly: the buffer
    // sizes, the TOS value 0x10 and the TTL of 7.
    EXPECT_EQ(value != 0, c.value != 0) << c.level << "/" << c.name;
    if (c.value > 1) {
      EXPECT_EQ(value, c.value) << c.level << "/" << c.name;
    }
  }
  // The same length variable serves both SO_TYPE reads, because the first read leaves it at
  // sizeof(int).
  int type = 0, length = sizeof(type);
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length), 0);
  EXPECT_EQ(type, SOCK_STREAM);
  SOCKET u = Udp();
  ASSERT_EQ(getsockopt(u, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length), 0);
  EXPECT_EQ(type, SOCK_DGRAM);
  int one = 1;
  // A one-byte buffer is enough to set SO_KEEPALIVE. Two bytes are too short for the int of
  // SO_RCVBUF and fail with WSAEFAULT. The unknown level 99 fails with WSAEINVAL.
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&one), 1), 0)
      << "one byte is enough";
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&one), 2),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(setsockopt(s, 99, 1, reinterpret_cast<char*>(&one), 4), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(WinsockTest, AcceptedSocketTakesTheListenersBufferSizes) {
  SOCKET s = Tcp();
  const int receive = 12345, send_size = 23456;
  // The sizes are set before bind and listen. The accepted socket must then read back exactly
  // 12345 and 23456, taking them over from the listener.
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive), sizeof(int)), 0);
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&send_size), sizeof(int)), 0);
  sockaddr_in address = Loopback(0);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(s, 1), 0);
  SOCKET client, server;
  ConnectedPair(s, &client, &server);
  int value = 0, length = sizeof(value);
  ASSERT_EQ(getsockopt(server, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&value), &length), 0);
  EXPECT_EQ(value, receive);
  ASSERT_EQ(getsockopt(server, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&value), &length), 0);
  EXPECT_EQ(value, send_size);
}

TEST_F(WinsockTest, DatagramsCarryTheirSender) {
  SOCKET receiver = Udp();
  sockaddr_in address = Loopback(0);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // The receiver was bound to port 0, so its real port is read back through getsockname before the
  // sender targets it.
  address = LocalAddress(receiver);
  SOCKET sender = Udp();
  ASSERT_EQ(sendto(sender, "ping", 4, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)),
            4);
  char buffer[8];
  sockaddr_in from = {};
  int length = sizeof(from);
  ASSERT_EQ(
      recvfrom(receiver, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length),
      4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  // recvfrom fills in the sender's address; its port equals the sender's ephemeral port, which
  // sendto bound implicitly.
  EXPECT_EQ(from.sin_port, LocalAddress(sender).sin_port);

  ASSERT_EQ(sendto(sender, "toolong", 7, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)),
            7);
  // Reading the 7-byte datagram into 3 bytes fails with WSAEMSGSIZE but still fills the buffer
  // with the first three bytes, "too".
  EXPECT_EQ(recv(receiver, buffer, 3, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(buffer, 3), "too");
}

TEST(WinsockTextTest, ByteOrder) {
  EXPECT_EQ(htons(0x1234), ntohs(0x1234));
  u_short net = htons(0x1234);
  unsigned char bytes[2];
  std::memcpy(bytes, &net, 2);
  // The network-order value is stored big-endian, so its first byte in memory is 0x12. The htonl
  // check shows the host order here is little-endian, and ntohl undoes htonl.
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(htonl(0x7f000001), 0x0100007fUL);
  EXPECT_EQ(ntohl(htonl(0xC0A80001)), 0xC0A80001UL);
}

TEST(WinsockTextTest, InetAddrAcceptsTheClassicForms) {
  struct Case {
    const char* text;
    unsigned long address;  // host order
  } cases[] = {
      {"127.0.0.1", 0x7f000001},       {"192.168.1.254", 0xC0A801FE}, {"10.1", 0x0A000001},
      {"10.1.2", 0x0A010002},          {"0x7f.1", 0x7f000001},        {"017.0.0.1", 0x0F000001},
      {"255.255.255.255", 0xFFFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(ntohl(inet_addr(c.text)), c.address) << c.text;
  // These inputs are rejected: empty text, a part over 255, five parts, letters, an empty part,
  // "08" (8 is not an octal digit) and trailing characters. Each of them, and null, yields
  // INADDR_NONE.
  for (const char* bad : {"", "1.2.3.256", "1.2.3.4.5", "a.b.c.d", "1..2", "08.0.0.1", "1.2.3.4x"})
    EXPECT_EQ(inet_addr(bad), static_cast<unsigned long>(INADDR_NONE)) << bad;
  EXPECT_EQ(inet_addr(nullptr), static_cast<unsigned long>(INADDR_NONE));
}

TEST(WinsockTextTest, PtonTakesOnlyDottedDecimal) {
  IN_ADDR address;
  EXPECT_EQ(inet_pton(AF_INET, "192.168.0.1", &address), 1);
  EXPECT_EQ(address.s_addr, htonl(0xC0A80001));
  EXPECT_EQ(InetPtonW(AF_INET, L"10.0.0.138", &address), 1);
  EXPECT_EQ(address.s_addr, htonl(0x0A00008A));
  for (const wchar_t* bad :
       {L"10.1", L"0x7f.0.0.1", L"1.2.3.256", L"", L"1.2.3.4 ", L"1.2.3.\x0661"})
    EXPECT_EQ(InetPtonW(AF_INET, bad, &address), 0);
  EXPECT_EQ(InetPtonW(AF_INET6 + 100, L"1.2.3.4", &address), -1);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST(WinsockTextTest, AddressToText) {
  IN_ADDR address;
  address.s_addr = htonl(0xC0A80A01);
  EXPECT_STREQ(inet_ntoa(address), "192.168.10.1");
  char text[INET_ADDRSTRLEN];
  EXPECT_STREQ(inet_ntop(AF_INET, &address, text, sizeof(text)), "192.168.10.1");
  EXPECT_EQ(inet_ntop(AF_INET, &address, text, 12), nullptr);
  api_test::WineDeparts("Wine's inet_ntop leaves an NTSTATUS code as the last error",
                        [&] { EXPECT_EQ(WSAGetLastError(), ERROR_INVALID_PARAMETER); });
  wchar_t wide[INET_ADDRSTRLEN];
  EXPECT_STREQ(InetNtopW(AF_INET, &address, wide, INET_ADDRSTRLEN), L"192.168.10.1");
}

TEST_F(WinsockTest, ResolvesLoopbackNames) {
  ADDRINFOA hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  PADDRINFOA result = nullptr;
  // A numeric host with the service "6621" resolves to loopback, with the port stored in network
  // order.
  ASSERT_EQ(getaddrinfo("127.0.0.1", "6621", &hints, &result), 0);
  ASSERT_NE(result, nullptr);
  sockaddr_in address;
  std::memcpy(&address, result->ai_addr, sizeof(address));
  EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ntohs(address.sin_port), 6621);
  freeaddrinfo(result);

  ASSERT_EQ(getaddrinfo("localhost", nullptr, &hints, &result), 0);
  std::memcpy(&address, result->ai_addr, sizeof(address));
  EXPECT_EQ(ntohl(address.sin_addr.s_addr) >> 24, 127u);
  freeaddrinfo(result);

  hostent* host = gethostbyname("localhost");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->h_addrtype, AF_INET);
  EXPECT_EQ(static_cast<unsigned char>(host->h_addr[0]), 127);

  hints.ai_flags = AI_NUMERICHOST;
  // AI_NUMERICHOST forbids name lookup, so the name "localhost" is refused with EAI_NONAME.
  EXPECT_EQ(getaddrinfo("localhost", nullptr, &hints, &result), EAI_NONAME);
}

}  // namespace
