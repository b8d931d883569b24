// The command channel of the running service, through a real client on 127.0.0.1:6621.
#include <machine/Machine.h>
#include <machine/Route.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChannelCases.h"
#include "E2eSupport.h"
#include "LogTime.h"
#include "TempMachine.h"

namespace {

using e2e::Argument;
using e2e::Exchange;
using e2e::Frame;
using e2e::Reply;
using e2e::Request;
using e2e::Return;

// The reply body that every probe in this file is compared with, since the service here starts
// with no device library beside it.
const char* const kTestUvcReply = e2e::kTestUvcReplyWithoutLibrary;

// Builds the expected framed reply holding a single OT_S32 ErrorCode, in the same frame type 4 as
// every other expected reply here; requests go out as type 2.
std::string ErrorCodeReply(const std::string& name, int code) {
  return Frame(4, Reply(name, Return("ErrorCode", "OT_S32", std::to_string(code))));
}

// Each test gets a freshly installed and started service on the temporary machine.
class CommandChannelTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    service_.Install();
    service_.Start();
    // A fatal failure in SetUp skips the test body, so no exchange is ever tried against a service
    // that did not reach the running state.
    ASSERT_EQ(machine::kServiceRunning, service_.Status().currentState);
  }

  // The service still answers a probe on a new connection.
  void ExpectServing() { EXPECT_EQ(Frame(4, kTestUvcReply), Exchange(Frame(2, Request("TestUVC")))); }

  // Built from machine_, which the MachineTest base has already set up, because base classes are
  // constructed before members.
  e2e::ServiceHarness service_{machine_};
};

TEST_F(CommandChannelTest, ProbeIsAnsweredByteForByte) { e2e::ExpectProbeAnsweredByteForByte(kTestUvcReply); }

TEST_F(CommandChannelTest, RefusedFramesGetNoReplyAndTheServiceGoesOn) {
  // For each refused frame, the exchange gets no bytes back, the optional log line appears, and a
  // probe on a new connection is still answered. One bad frame must not stop the service for the
  // next client.
  for (const e2e::RefusedFrame& c : e2e::RefusedFrames()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ("", Exchange(c.frame));
    if (c.logLine) {
      EXPECT_TRUE(service_.WaitForLog(c.logLine));
    }
    ExpectServing();
  }
  // Totals over the whole loop: two refusals are logged as type errors and three as parse errors,
  // so a change to RefusedFrames means updating these counts.
  EXPECT_EQ(2u, service_.LogLines("QvWin32Service cmd type error").size());
  EXPECT_EQ(3u, service_.LogLines("Parse Command Msg error!").size());
}

TEST_F(CommandChannelTest, OnlyTheFirstFrameOfAConnectionIsRead) {
  std::string probe = Frame(2, Request("TestUVC"));
  // Two probes and some junk on one connection get exactly one framed reply; the second probe and
  // the trailing bytes are never answered.
  EXPECT_EQ(Frame(4, kTestUvcReply), Exchange(probe + probe + "trailing bytes"));
  ExpectServing();
}

TEST_F(CommandChannelTest, UnknownCommandGetsItsNameBackWithoutValues) {
  // An unknown name is not refused: it is echoed in a reply with no Return values.
  EXPECT_EQ(Frame(4, Reply("NoSuchCommand")), Exchange(Frame(2, Request("NoSuchCommand"))));
  // Names are compared exactly.
  EXPECT_EQ(Frame(4, Reply("testuvc")), Exchange(Frame(2, Request("testuvc"))));
}

TEST_F(CommandChannelTest, ArgumentOfTheWrongTypeEndsTheRequestWithoutReply) {
  // GatewayIP is sent as OT_S32, while the route tests below send it as OT_STR.
  std::string request = Request("QV_HS_CMD_Routing_SetMetricByGateway",
                                Argument("GatewayIP", "OT_S32", "10"));
  EXPECT_EQ("", Exchange(Frame(2, request)));
  // The failed conversion is logged as NUM_EXCEPT and the request ends without a reply.
  EXPECT_TRUE(service_.WaitForLog("NUM_EXCEPT: QvObj type not match"));
  ExpectServing();
}

TEST_F(CommandChannelTest, ReplyTooLongForItsLengthFieldIsNotSent) {
  // Each quotation mark of the name comes back as "&quot;": six bytes for one.
  std::string name(11000, '"');
  std::string body = "<QvMsg version=\"1.0\"><Command Name='" + name + "' Return=\"true\"/></QvMsg>";
  // The request itself must fit its frame, so only the reply is too long.
  ASSERT_LT(body.size(), 65536u);
  EXPECT_EQ("", Exchange(Frame(2, body)));
  EXPECT_TRUE(service_.WaitForLog("too long to frame"));
  ExpectServing();
}

TEST_F(CommandChannelTest, SilentClientIsDroppedAfterTenSecondsAndTheNextIsServed) {
  // A refused frame on the connection before the silent one: its line marks the moment the
  // service turns to the silent one, so the service's own clock times the wait.
  e2e::Client refused;
  ASSERT_TRUE(refused.connected());
  e2e::ExpectSilentClientDroppedAndNextServed(kTestUvcReply, [&] { refused.Send(Frame(4, Request("TestUVC"))); });
  // Exactly one read failure is logged, the silent connection's; the refused connection did not
  // cause it.
  ASSERT_EQ(1u, service_.LogLines("QvWin32Service read packet failed!!! packet size/order issue").size());
  // Measured from the refused frame's log line to the read failure, both stamped by the service.
  const int64_t waited = test_support::MsBetween(service_.Log(), "QvWin32Service cmd type error",
                                                 "QvWin32Service read packet failed!!!");
  EXPECT_GE(waited, 9999);  // the stamps are cut to milliseconds
  // The upper bound allows 900 ms of slack over the ten-second limit.
  EXPECT_LT(waited, 10900);
}

TEST_F(CommandChannelTest, ConnectionResetWhileTheHeaderIsAwaitedIsLoggedWithItsError) {
  e2e::Client client;
  ASSERT_TRUE(client.connected());
  // One byte is less than a full header, so the service is left waiting for the rest.
  ASSERT_TRUE(client.Send(std::string(1, '\0')));
  // The reset must arrive after the service has started reading, so that it hits the header read.
  ASSERT_TRUE(client.WaitUntilRead());
  client.Reset();
  // 10054 is the Winsock code for a connection reset by the peer.
  EXPECT_TRUE(service_.WaitForLog("QvWin32Service::OnNewChannel: msg received error! Error code:10054"));
  ExpectServing();
}

TEST_F(CommandChannelTest, SoftAccessPointCommandsCompleteOnTheServiceThread) {
  std::string enable = Request("QV_HS_CMD_Enable_SoftAP",
                               Argument("QV_HS_CMD_Set_SoftAP_PWD", "OT_STR", "pass-phrase-71") +
                                   Argument("QV_HS_CMD_Set_SoftAP_SSID", "OT_STR", "mirror"));
  // The reply carries ErrorCode -1, yet the handler logs a true result; both are checked.
  EXPECT_EQ(ErrorCodeReply("QV_HS_CMD_Enable_SoftAP", -1), Exchange(Frame(2, enable)));
  EXPECT_TRUE(service_.WaitForLog("QvWin32Service::HandleCommand: result is true"));
  // Values of any type, or none, are passed on unconverted.
  std::string odd = Request("QV_HS_CMD_Enable_SoftAP", Argument("QV_HS_CMD_Set_SoftAP_SSID",
                                                                "OT_S32", "5"));
  EXPECT_EQ(ErrorCodeReply("QV_HS_CMD_Enable_SoftAP", -1), Exchange(Frame(2, odd)));

  // Disabling gets a reply that names the command and carries no values.
  EXPECT_EQ(Frame(4, Reply("QV_HS_CMD_Disable_SoftAP")),
            Exchange(Frame(2, Request("QV_HS_CMD_Disable_SoftAP"))));
  // The passphrase sent above must never reach the service log.
  EXPECT_EQ(std::string::npos, service_.Log().find("pass-phrase-71"));
}

// A route table that cannot be read is the command's own failure, answered; the service serves on.
TEST_F(CommandChannelTest, ADamagedRouteTableIsAnsweredWithTheTableFailure) {
  // A valid table is written first, so that there is a stored table to damage below.
  machine_->SetRoutes({machine::Route::Make("10.1.0.0", "255.255.0.0", "10.0.0.1", 7, 10)});
  const std::string path = machine_.Directory() + "/routes";
  // The ".1" file is removed before the table file is overwritten with 64 zero bytes.
  std::remove((path + ".1").c_str());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(64, '\0');
  const std::string name = "QV_HS_CMD_Routing_SetMetricByGateway";
  std::string request = Request(name, Argument("GatewayIP", "OT_STR", "10.0.0.1") + Argument("IFIndex", "OT_S32", "7") +
                                          Argument("Metric", "OT_U32", "5"));
  // The table read fails, so the reply carries -3 and the log names getIpForwardTable.
  EXPECT_EQ(ErrorCodeReply(name, -3), Exchange(Frame(2, request)));
  EXPECT_TRUE(service_.WaitForLog("getIpForwardTable failed."));
  // The command leaves the damaged file byte for byte as it was.
  EXPECT_EQ(std::string(64, '\0'), [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  ExpectServing();
}

// One command and its expected outcome: the reply's ErrorCode and every route's metric afterwards.
struct MetricCase {
  const char* label;
  std::string arguments;
  int errorCode;
  std::vector<uint32_t> metrics;  // of the routes below, after the command
};

TEST_F(CommandChannelTest, RouteMetricChangesTheFirstMatchingRouteOnly) {
  // The system's own routes cannot be changed through the route-metric call.
  machine::Route local = machine::Route::Make("10.5.0.0", "255.255.0.0", "10.0.0.9", 5, 50);
  local.protocol = machine::kProtoLocal;
  // The first match is not the first in sorted order: the table is read as it is stored.
  const std::vector<machine::Route> routes = {
      machine::Route::Make("10.2.0.0", "255.255.0.0", "10.0.0.1", 7, 20),
      machine::Route::Make("10.1.0.0", "255.255.0.0", "10.0.0.1", 7, 10),
      machine::Route::Make("10.3.0.0", "255.255.0.0", "10.0.0.1", 8, 30),
      machine::Route::Make("0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 40),
      local,
  };
  // Gateway as OT_STR, interface as OT_S32, metric as OT_U32, which are the types the command
  // accepts.
  auto args = [](const std::string& gateway, const std::string& index, const std::string& metric) {
    return Argument("GatewayIP", "OT_STR", gateway) + Argument("IFIndex", "OT_S32", index) +
           Argument("Metric", "OT_U32", metric);
  };
  const std::vector<MetricCase> cases = {
      {"first of two matches", args("10.0.0.1", "7", "99"), 0, {99, 10, 30, 40, 50}},
      {"the interface decides", args("10.0.0.1", "8", "5"), 0, {20, 10, 5, 40, 50}},
      {"no route on that interface", args("10.0.0.1", "9", "5"), -4, {20, 10, 30, 40, 50}},
      {"no route through that gateway", args("10.0.0.2", "7", "5"), -4, {20, 10, 30, 40, 50}},
      {"defaults: 0.0.0.0, interface 0, metric 0", "", 0, {20, 10, 30, 0, 50}},
      {"change refused", args("10.0.0.9", "5", "1"), -5, {20, 10, 30, 40, 50}},
      {"gateway of three parts", args("10.0.0", "7", "5"), -2, {20, 10, 30, 40, 50}},
      {"IPv6 gateway", args("::1", "7", "5"), -2, {20, 10, 30, 40, 50}},
      {"empty gateway", args("", "7", "5"), -2, {20, 10, 30, 40, 50}},
  };
  const std::string name = "QV_HS_CMD_Routing_SetMetricByGateway";
  for (const MetricCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The routes are reset for every case, so each one starts from the metrics 20, 10, 30, 40, 50.
    machine_->SetRoutes(routes);
    EXPECT_EQ(ErrorCodeReply(name, c.errorCode), Exchange(Frame(2, Request(name, c.arguments))));
    std::vector<machine::Route> after = machine_->Routes();
    ASSERT_EQ(routes.size(), after.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(c.metrics[i], after[i].metric1) << "route " << i;
      // Only the metric may change; every next hop stays as it was set.
      EXPECT_EQ(routes[i].nextHop, after[i].nextHop) << "route " << i;
    }
  }
  // Three successes (first match, interface, defaults) and one refusal (the local route) across
  // the cases.
  EXPECT_EQ(3u, service_.LogLines("Gateway changed successfully").size());
  EXPECT_EQ(1u, service_.LogLines("SetIpForwardEntry - Invalid parameter.").size());

  // Carried out also when no reply is wanted.
  machine_->SetRoutes(routes);
  // The false argument asks for no reply: nothing comes back, yet route 0's metric still becomes
  // 1.
  EXPECT_EQ("", Exchange(Frame(2, Request(name, args("10.0.0.1", "7", "1"), false))));
  EXPECT_EQ(1u, machine_->Routes()[0].metric1);
}

}  // namespace
