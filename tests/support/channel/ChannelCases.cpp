/*
 * Holds command-channel checks that any test suite can run against a service. It keeps tables of
 * frames the service must refuse or drop, and helpers that send frames and assert on the outcome.
 * Frames and bodies come from Frame and Request in ChannelClient, and Exchange and Client carry
 * them to the command port. RefusedFrames leaves its checks to the caller, while the Expect
 * helpers make gtest assertions themselves, so they must run inside a test.
 */
#include "ChannelCases.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "ChannelClient.h"

namespace e2e {

const char kTestUvcReplyWithoutLibrary[] =
    "<QvMsg version=\"1.0\"><Command Name=\"TestUVC\"><Return Name=\"ErrorCode\" "
    "Type=\"OT_S32\" Value=\"300\"/></Command></QvMsg>";

// Each frame wraps the same TestUVC probe, so only the framing differs between cases. Type 4 is
// the type the service puts on its own replies, and 0x0200 is the request type 2 written low byte
// first.
std::vector<RefusedFrame> RefusedFrames() {
  const std::string probe = Request("TestUVC");
  return {
      {"reply type", Frame(4, probe), "QvWin32Service cmd type error"},
      {"type in the wrong byte order", Frame(0x0200, probe), "QvWin32Service cmd type error"},
      {"empty body", Frame(2, ""), "QvWin32Service::OnNewChannel: Parse Command Msg error!"},
      {"trailing zero byte", Frame(2, probe + std::string(1, '\0')),
       "QvWin32Service::OnNewChannel: Parse Command Msg error!"},
      {"not XML", Frame(2, "TestUVC"), "QvWin32Service::OnNewChannel: Parse Command Msg error!"},
      {"no reply asked", Frame(2, Request("TestUVC", "", false)), nullptr},
  };
}

namespace {

// The header is 6 bytes. So a probe frame cut at 30 bytes keeps 24 body bytes, and the 100-byte
// frame cut at 50 announces 100 body bytes but delivers only 44.
std::vector<std::pair<const char*, std::string>> MalformedFrames() {
  const std::string probe = Request("TestUVC");
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += "<a>";
  return {
      {"nothing", ""},
      {"half a header", std::string("\x00\x02\x00", 3)},
      {"header without its body", Frame(2, probe).substr(0, 6)},
      {"body cut short", Frame(2, probe).substr(0, 30)},
      {"length beyond what comes", Frame(2, std::string(100, 'x')).substr(0, 50)},
      {"garbage of the longest length", Frame(2, std::string(65535, '\xff'))},
      {"deep nesting", Frame(2, "<QvMsg><Command Name=\"X\" Return=\"true\">" + nested)},
      {"zero bytes", Frame(2, std::string(2000, '\0'))},
      {"reply type with a body", Frame(4, probe)},
  };
}

}  // namespace

// A reply header is type 4, a zero second field, then the body length high byte first; for a
// 300-byte body, bytes 4 and 5 are 0x01 and 0x2C. The last exchange sends 0xBEEF in the second
// field and expects the very same reply bytes.
void ExpectProbeAnsweredByteForByte(const std::string& body) {
  std::string reply = Exchange(Frame(2, Request("TestUVC")));
  // ASSERT stops the test before reply[4] and reply[5] are read from a reply too short to hold
  // them.
  ASSERT_EQ(6 + body.size(), reply.size());
  EXPECT_EQ(std::string("\x00\x04\x00\x00", 4), reply.substr(0, 4));
  EXPECT_EQ(body.size(), (static_cast<unsigned char>(reply[4]) << 8) | static_cast<unsigned char>(reply[5]));
  EXPECT_EQ(body, reply.substr(6));
  EXPECT_EQ(reply, Exchange(Frame(2, Request("TestUVC"), 0xBEEF)));
}

// The second client's probe is sent before the silent client is dropped, so its reply shows it
// waited rather than being refused. Both waits allow 20 seconds, past the 10-second read. The
// 9-second lower bound shows the silent client was dropped when its read ran out, not at once.
void ExpectSilentClientDroppedAndNextServed(const std::string& probeReply,
                                            const std::function<void()>& afterConnect) {
  const auto start = std::chrono::steady_clock::now();
  Client silent;
  ASSERT_TRUE(silent.connected());
  Client next;
  ASSERT_TRUE(next.connected());
  ASSERT_TRUE(next.Send(Frame(2, Request("TestUVC"))));
  if (afterConnect) afterConnect();
  EXPECT_EQ("", silent.ReceiveUntilClosed(20000));
  EXPECT_TRUE(silent.closed());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
  EXPECT_EQ(Frame(4, probeReply), next.ReceiveUntilClosed(20000));
}

// The 3-second bound lies well under the 10-second read, so a frame dropped only by that timeout
// fails the check.
void ExpectMalformedFramesDroppedAtOnce() {
  for (const auto& c : MalformedFrames()) {
    SCOPED_TRACE(c.first);
    const auto start = std::chrono::steady_clock::now();
    Client client;
    ASSERT_TRUE(client.connected());
    client.Send(c.second);
    // Half-closed: the service sees the end of the stream and need not wait for the rest.
    client.ShutdownSend();
    EXPECT_EQ("", client.ReceiveUntilClosed(5000));
    EXPECT_TRUE(client.closed());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

// The result of connect is not looked at: on a non-blocking socket it returns without waiting for
// the handshake. SOCK_CLOEXEC keeps the descriptor out of processes started later.
int ConnectWithoutWaiting() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(kCommandPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  return fd;
}

}  // namespace e2e
