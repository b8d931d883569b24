// The command channel against clients that try to hold it or to flood its log: tricklers,
// clients that never read, connection storms, entity expansion and forged log lines.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <machine/Machine.h>
#include <machine/ServiceManager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChannelCases.h"
#include "SettingsSupport.h"
#include "E2eSupport.h"
#include "LogTime.h"
#include "TempMachine.h"

namespace {

using e2e::Exchange;
using e2e::Frame;
using e2e::Reply;
using e2e::Request;
using e2e::Return;
using Clock = std::chrono::steady_clock;

const char* const kTestUvcReply = e2e::kTestUvcReplyWithoutLibrary;
const char kSetMetric[] = "QV_HS_CMD_Routing_SetMetricByGateway";

// A request whose reply, which repeats the name, is about 65 KB.
std::string LongNameFrame() { return Frame(2, Request(std::string(65000, 'A'))); }

// Sends a frame one byte every three seconds until told to stop.
class Trickler {
 public:
  Trickler() : thread_([this] { Drip(); }) {}
  ~Trickler() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  e2e::Client& client() { return client_; }
  // Waits until the service has read the first byte: it then serves this client.
  bool WaitUntilServed() {
    for (auto begin = Clock::now(); Clock::now() - begin < std::chrono::seconds(10);) {
      if (sent_ > 0) return client_.WaitUntilRead();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  void Drip() {
    const std::string frame = Frame(2, Request("TestUVC"));
    for (size_t i = 0; i < frame.size() && !stop_; ++i) {
      if (!client_.Send(frame.substr(i, 1))) return;
      ++sent_;
      for (int slice = 0; slice < 30 && !stop_; ++slice) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }

  e2e::Client client_;
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

class HostileClientTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    service_.Install();
    service_.Start();
    ASSERT_EQ(machine::kServiceRunning, service_.Status().currentState);
  }

  std::string Probe() { return Exchange(Frame(2, Request("TestUVC"))); }
  void ExpectServing() { EXPECT_EQ(Frame(4, kTestUvcReply), Probe()); }

  // A probe sent while a hostile client holds the listener: answered within 15 s.
  void ExpectProbeAnsweredWithinFifteenSeconds() {
    const auto start = Clock::now();
    e2e::Client next;
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.Send(Frame(2, Request("TestUVC"))));
    EXPECT_EQ(Frame(4, kTestUvcReply), next.ReceiveUntilClosed(20000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
  }

  // Milliseconds from the refused frame's line, which marks the moment the service turns to
  // the next connection, to the first line that holds the text: the service's own clock.
  int64_t MsFromRefusedFrameTo(const std::string& text) const {
    return test_support::MsBetween(service_.Log(), "QvWin32Service cmd type error", text);
  }

  bool Installed() const {
    std::string stored;
    return machine::ServiceManager(machine_.Directory()).Find(e2e::kServiceName, &stored) == 0;
  }

  e2e::ServiceHarness service_{machine_};
};

TEST_F(HostileClientTest, TricklingClientIsDroppedWhenItsTenSecondsAreUp) {
  e2e::Client refused;
  ASSERT_TRUE(refused.connected());
  Trickler trickler;
  ASSERT_TRUE(trickler.client().connected());
  ASSERT_TRUE(refused.Send(Frame(4, Request("TestUVC"))));
  ASSERT_TRUE(trickler.WaitUntilServed());
  ExpectProbeAnsweredWithinFifteenSeconds();
  trickler.Stop();
  EXPECT_EQ("", trickler.client().ReceiveUntilClosed(2000));
  EXPECT_TRUE(trickler.client().closed());
  EXPECT_TRUE(service_.WaitForLog("QvWin32Service read packet failed!!! packet size/order issue"));
  // Ten seconds for the whole header, however it trickles in.
  const int64_t waited = MsFromRefusedFrameTo("QvWin32Service read packet failed!!!");
  EXPECT_GE(waited, 9999);
  EXPECT_LT(waited, 10900);
}

TEST_F(HostileClientTest, ReplyThatIsNeverReadIsGivenUpAfterTenSeconds) {
  e2e::Client refused;
  ASSERT_TRUE(refused.connected());
  e2e::Client greedy(e2e::kCommandPort, 1);
  ASSERT_TRUE(greedy.connected());
  ASSERT_TRUE(greedy.Send(LongNameFrame()));
  ASSERT_TRUE(refused.Send(Frame(4, Request("TestUVC"))));
  ASSERT_TRUE(greedy.WaitUntilRead());
  ExpectProbeAnsweredWithinFifteenSeconds();
  EXPECT_TRUE(service_.WaitForLog("QvWin32Service::OnNewChannel:  Return command error"));
  // Ten seconds for the reply, after the request was read and handled.
  const int64_t waited = MsFromRefusedFrameTo(" Return command error");
  EXPECT_GE(waited, 9999);
  EXPECT_LT(waited, 10900);
  EXPECT_LE(service_.LogLines("sync write failed, block. written:").size(), 4u);
  // The writer waits for room; it does not spin.
  EXPECT_LT(service_.LogLines("[SKT] sent: -1").size(), 20u);
}

TEST_F(HostileClientTest, StopAndRemoveDoNotWaitForAHostileClient) {
  struct Case {
    const char* label;
    bool trickles;
  };
  for (const Case& c : {Case{"trickling request", true}, Case{"unread reply", false}}) {
    SCOPED_TRACE(c.label);
    if (!Installed()) {
      service_.Install();
      service_.Start();
    }
    std::unique_ptr<Trickler> trickler;
    std::unique_ptr<e2e::Client> greedy;
    // The service is held by the client when the switch runs.
    if (c.trickles) {
      trickler.reset(new Trickler());
      ASSERT_TRUE(trickler->WaitUntilServed());
    } else {
      greedy.reset(new e2e::Client(e2e::kCommandPort, 1));
      ASSERT_TRUE(greedy->Send(LongNameFrame()));
      ASSERT_TRUE(greedy->WaitUntilRead());
      ASSERT_TRUE(greedy->WaitUntilUnsent());
    }
    const auto start = Clock::now();
    e2e::ProgramRun run = e2e::RunProgram(machine_.Directory() + "/xu", {"-xu"});
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8)) << run.log << service_.Log();
    EXPECT_NE(std::string::npos, run.log.find("is uninstalled")) << run.log;
    EXPECT_FALSE(Installed());
    EXPECT_FALSE(e2e::Accepts(e2e::kCommandPort));
  }
}

TEST_F(HostileClientTest, StopDuringStartUpWithASoftAccessPointRequestEnds) {
  service_.Stop();
  ASSERT_TRUE(service_.WaitForState(machine::kServiceStopped));
  // The settings file is a pipe that nobody writes yet: start-up waits in opening it, with
  // the listener running and before the message loop, so a soft access point request,
  // which needs the loop, waits too.
  settings_test::InstallKey(machine_);
  const std::string settings = service_.ProgramFolder() + "/UI/Default/Functions.ini";
  std::filesystem::create_directories(service_.ProgramFolder() + "/UI/Default");
  ASSERT_EQ(0, mkfifo(settings.c_str(), 0600));
  ASSERT_EQ(0u, machine::ServiceManager(machine_.Directory()).Start(e2e::kServiceName, {}));
  ASSERT_TRUE(service_.WaitForState(machine::kServiceRunning));
  std::unique_ptr<e2e::Client> request;
  for (auto begin = Clock::now(); !request && Clock::now() - begin < std::chrono::seconds(15);) {
    auto client = std::make_unique<e2e::Client>();
    if (client->connected()) {
      request = std::move(client);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->Send(Frame(2, Request("QV_HS_CMD_Enable_SoftAP"))));
  ASSERT_TRUE(request->WaitUntilRead());  // read whole: the stop can no longer keep it from its handling
  machine::ServiceStatus status;
  ASSERT_EQ(0u, machine::ServiceManager(machine_.Directory())
                    .Control(e2e::kServiceName, machine::kControlStop, 0, {},
                             machine::ServiceManager::kProgram, &status));
  // Start-up goes on once the pipe has a writer (and, empty, does not decrypt).
  int writer = -1;
  for (auto begin = Clock::now(); writer < 0 && Clock::now() - begin < std::chrono::seconds(15);) {
    writer = open(settings.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(writer, 0) << "the service never opened its settings file";
  close(writer);
  EXPECT_TRUE(service_.WaitForState(machine::kServiceStopped, 15000));
  request->ReceiveUntilClosed(5000);
  ASSERT_TRUE(service_.WaitForLog("QvWin32Service Leave Run loop!"));
  // The request was being handled when the stop came: it ends only with the loop's end.
  const std::string log = service_.Log();
  const size_t left = log.find("QvWin32Service Leave Run loop!");
  const size_t handled = log.find("QvWin32Service::HandleCommand: result is");
  ASSERT_NE(std::string::npos, handled) << log;
  EXPECT_GT(handled, left) << log;
}

TEST_F(HostileClientTest, EntityDeclarationsAreRefusedAndLeaveLittleInTheLog) {
  // Four entities, each ten times the one before over 1,000 letters, used eight times.
  std::string doctype = "<!DOCTYPE QvMsg [<!ENTITY a \"" + std::string(1000, 'x') + "\">";
  const char* names = "abcd";
  for (int level = 1; level < 4; ++level) {
    doctype += std::string("<!ENTITY ") + names[level] + " \"";
    for (int i = 0; i < 10; ++i) doctype += std::string("&") + names[level - 1] + ";";
    doctype += "\">";
  }
  doctype += "]>";
  std::string uses;
  for (int i = 0; i < 8; ++i) uses += "&d;";
  std::string body = doctype + "<QvMsg version=\"1.0\"><Command Name=\"" + kSetMetric +
                     "\" Return=\"true\"><Argument Name=\"GatewayIP\" Type=\"OT_STR\" Value=\"" +
                     uses + "\"/></Command></QvMsg>";
  ExpectServing();
  const size_t before = service_.Log().size();
  EXPECT_EQ("", Exchange(Frame(2, body)));
  ASSERT_TRUE(service_.WaitForLog("Parse Command Msg error!"));
  EXPECT_LT(service_.Log().size() - before, 4096u);
  ExpectServing();
}

TEST_F(HostileClientTest, ClientTextInTheLogIsEscapedAndCapped) {
  const std::string forged = "[2031-01-01 00:00:00.000] [1] Error Forged.cpp(1): forged";
  const std::string gateway = "10.0.0.1&#10;" + forged + std::string(5000, 'B');
  const std::string body = "<QvMsg version=\"1.0\"><Command Name=\"" + std::string(kSetMetric) +
                           "\" Return=\"true\"><Argument Name=\"GatewayIP\" Type=\"OT_STR\" "
                           "Value=\"" + gateway + "\"/></Command></QvMsg>";
  EXPECT_EQ(Frame(4, Reply(kSetMetric, Return("ErrorCode", "OT_S32", "-2"))),
            Exchange(Frame(2, body)));
  std::vector<std::string> lines = service_.LogLines("Gateway is not an IPv4 address: ");
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("10.0.0.1\\n[2031-01-01"));
  const size_t length = std::string("10.0.0.1\n").size() + forged.size() + 5000;
  EXPECT_NE(std::string::npos, lines[0].find("...(" + std::to_string(length) + " bytes)"));
  EXPECT_LT(lines[0].size(), 500u);
  for (const std::string& line : service_.LogLines("forged")) {
    EXPECT_NE(0u, line.find("[2031")) << line;
  }
}

TEST_F(HostileClientTest, SilentConnectionsAndConnectionStormsLeaveTheServiceServing) {
  std::vector<int> silent;
  for (int i = 0; i < 250; ++i) silent.push_back(e2e::ConnectWithoutWaiting());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int fd : silent) ::close(fd);
  // Closed: the service gets to the next client within about a second, well before the 10 s
  // a silent connection would take (the bound leaves room for slow sanitizer builds).
  const auto start = Clock::now();
  ExpectServing();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    for (int i = 0; i < 2000; ++i) {
      int fd = e2e::ConnectWithoutWaiting();
      if (reset) {
        linger abort = {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
      }
      ::close(fd);
    }
    ExpectServing();
  }
}

TEST_F(HostileClientTest, MalformedAndHalfClosedFramesAreDroppedAtOnce) {
  e2e::ExpectMalformedFramesDroppedAtOnce();
  ExpectServing();
}

}  // namespace
