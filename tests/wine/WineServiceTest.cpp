// The Windows build of the service under Wine: installed and started through Wine's service
// control manager, its command channel driven from here, then stopped and removed. Wine is
// run as HALVETOR_WINE names it, in the prefix WINEPREFIX names, with the Windows binaries in
// HALVETOR_WINDOWS_BIN; tools/windows/wine-test.sh sets all three up.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChannelCases.h"
#include "ChannelClient.h"

namespace {

namespace fs = std::filesystem;
using e2e::Argument;
using e2e::Exchange;
using e2e::Frame;
using e2e::Reply;
using e2e::Request;
using e2e::Return;
using Clock = std::chrono::steady_clock;

const char kProgramFolder[] = "C:\\Halvetor";
const char kProgram[] = "C:\\Halvetor\\HalvetorService.exe";
const char kLibrary[] = "Morvane.dll";
// Wine passes on the low byte of a program's exit code.
constexpr int kSwitchExitStatus = 1066 & 0xFF;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct WineRun {
  int exitStatus = -1;
  std::string output;
};

// Runs a Windows program under Wine in the given Linux folder, waiting at most two minutes.
WineRun RunWine(const std::vector<std::string>& arguments, const fs::path& folder) {
  const fs::path outputPath = folder / "wine-output.txt";
  std::vector<std::string> argv = {Environment("HALVETOR_WINE")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pid_t child = ::fork();
  if (child == 0) {
    int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(output, 1);
    ::dup2(output, 2);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execvp(raw[0], raw.data());
    ::_exit(127);
  }
  WineRun run;
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  run.output = e2e::ReadFile(outputPath.string());
  return run;
}

fs::path DriveC() { return fs::path(Environment("WINEPREFIX")) / "drive_c"; }
fs::path ProgramFolder() { return DriveC() / "Halvetor"; }
std::string ServiceLog() { return e2e::ReadFile((DriveC() / "HelperService.log").string()); }
// The log of the last switch run, in the folder it ran in.
std::string SwitchLog() { return e2e::ReadFile((ProgramFolder() / "HalvetorService.log").string()); }

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

bool WaitForLog(const std::string& text, int timeoutMs = 20000) {
  return WaitFor([&] { return ServiceLog().find(text) != std::string::npos; }, timeoutMs);
}

WineRun Switch(const std::string& option) { return RunWine({kProgram, option}, ProgramFolder()); }

bool ServiceRegistered() {
  WineRun run = RunWine({"reg", "query", "HKLM\\System\\CurrentControlSet\\Services\\HalvetorService"},
                        ProgramFolder());
  return run.exitStatus == 0;
}

std::string Probe() { return Exchange(Frame(2, Request("TestUVC"))); }

// The service is installed and started once for the suite, without the device library.
class WineServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::create_directories(ProgramFolder());
    fs::copy_file(fs::path(Environment("HALVETOR_WINDOWS_BIN")) / "HalvetorService.exe",
                  ProgramFolder() / "HalvetorService.exe", fs::copy_options::overwrite_existing);
    fs::remove(ProgramFolder() / kLibrary);
    install_ = Switch("-ir");
    installLog_ = SwitchLog();
    WaitFor([] { return e2e::Accepts(e2e::kCommandPort); }, 60000);
  }

  void SetUp() override {
    ASSERT_FALSE(Environment("WINEPREFIX").empty() || Environment("HALVETOR_WINE").empty() ||
                 Environment("HALVETOR_WINDOWS_BIN").empty())
        << "run through tools/windows/wine-test.sh";
    ASSERT_TRUE(e2e::Accepts(e2e::kCommandPort)) << installLog_ << install_.output;
  }

  void ExpectServing() { EXPECT_EQ(Frame(4, e2e::kTestUvcReplyWithoutLibrary), Probe()); }

  static WineRun install_;
  static std::string installLog_;
};
WineRun WineServiceTest::install_;
std::string WineServiceTest::installLog_;

TEST_F(WineServiceTest, InstallAndRunStartsTheServiceThroughTheControlManager) {
  EXPECT_NE(std::string::npos, installLog_.find("Service, HalvetorService installed")) << installLog_;
  EXPECT_NE(std::string::npos, installLog_.find("StartService SUCCESS.")) << installLog_;
  EXPECT_NE(std::string::npos, installLog_.find("Service, HalvetorService is started")) << installLog_;
  EXPECT_TRUE(ServiceRegistered());
}

TEST_F(WineServiceTest, ProbeIsAnsweredByteForByte) {
  const std::string body = e2e::kTestUvcReplyWithoutLibrary;
  std::string reply = Probe();
  ASSERT_EQ(6 + body.size(), reply.size());
  EXPECT_EQ(std::string("\x00\x04\x00\x00", 4), reply.substr(0, 4));
  EXPECT_EQ(body.size(), (static_cast<unsigned char>(reply[4]) << 8) |
                             static_cast<unsigned char>(reply[5]));
  EXPECT_EQ(body, reply.substr(6));
  // The second field of a request is not looked at, and only the first frame is read.
  EXPECT_EQ(reply, Exchange(Frame(2, Request("TestUVC"), 0xBEEF)));
  EXPECT_EQ(reply, Exchange(Frame(2, Request("TestUVC")) + Frame(2, Request("X")) + "tail"));
}

TEST_F(WineServiceTest, RefusedFramesGetNoReplyAndTheServiceGoesOn) {
  for (const e2e::RefusedFrame& c : e2e::RefusedFrames()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ("", Exchange(c.frame));
    if (c.logLine) {
      EXPECT_TRUE(WaitForLog(c.logLine));
    }
    ExpectServing();
  }
}

TEST_F(WineServiceTest, UnknownCommandsAndTypeMismatches) {
  EXPECT_EQ(Frame(4, Reply("NoSuchCommand")), Exchange(Frame(2, Request("NoSuchCommand"))));
  EXPECT_EQ(Frame(4, Reply("testuvc")), Exchange(Frame(2, Request("testuvc"))));
  // An argument of the wrong type ends the request without a reply.
  EXPECT_EQ("", Exchange(Frame(2, Request("QV_HS_CMD_Routing_SetMetricByGateway",
                                          Argument("GatewayIP", "OT_S32", "10")))));
  EXPECT_TRUE(WaitForLog("NUM_EXCEPT: QvObj type not match"));
  // A reply too long for its length field is not sent.
  std::string body = "<QvMsg version=\"1.0\"><Command Name='" + std::string(11000, '"') +
                     "' Return=\"true\"/></QvMsg>";
  EXPECT_EQ("", Exchange(Frame(2, body)));
  EXPECT_TRUE(WaitForLog("too long to frame"));
  ExpectServing();
}

TEST_F(WineServiceTest, MalformedAndHalfClosedFramesAreDroppedAtOnce) {
  for (const auto& c : e2e::MalformedFrames()) {
    SCOPED_TRACE(c.first);
    const auto start = Clock::now();
    e2e::Client client;
    ASSERT_TRUE(client.connected());
    client.Send(c.second);
    client.ShutdownSend();
    EXPECT_EQ("", client.ReceiveUntilClosed(5000));
    EXPECT_TRUE(client.closed());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  }
  ExpectServing();
}

TEST_F(WineServiceTest, SilentClientIsDroppedAfterTenSecondsAndTheNextIsServed) {
  const auto start = Clock::now();
  e2e::Client silent;
  ASSERT_TRUE(silent.connected());
  e2e::Client next;
  ASSERT_TRUE(next.connected());
  ASSERT_TRUE(next.Send(Frame(2, Request("TestUVC"))));
  EXPECT_EQ("", silent.ReceiveUntilClosed(20000));
  EXPECT_TRUE(silent.closed());
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(9));
  EXPECT_EQ(Frame(4, e2e::kTestUvcReplyWithoutLibrary), next.ReceiveUntilClosed(20000));
  EXPECT_TRUE(WaitForLog("QvWin32Service read packet failed!!! packet size/order issue"));
}

TEST_F(WineServiceTest, FloodsOfConnectionsLeaveTheServiceServing) {
  std::vector<int> silent;
  for (int i = 0; i < 250; ++i) silent.push_back(e2e::ConnectWithoutWaiting());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int fd : silent) ::close(fd);
  ExpectServing();
  for (int i = 0; i < 2000; ++i) ::close(e2e::ConnectWithoutWaiting());
  ExpectServing();
}

// Stops the service, puts the device library beside the program or takes it away, and starts
// the service again.
void RestartWithLibrary(bool library) {
  EXPECT_EQ(0, Switch("-x").exitStatus);
  ASSERT_TRUE(WaitFor([] { return !e2e::Accepts(e2e::kCommandPort); }, 30000));
  if (library) {
    fs::copy_file(fs::path(Environment("HALVETOR_WINDOWS_BIN")) / kLibrary, ProgramFolder() / kLibrary,
                  fs::copy_options::overwrite_existing);
  } else {
    fs::remove(ProgramFolder() / kLibrary);
  }
  Switch("-r");
  ASSERT_TRUE(WaitFor([] { return e2e::Accepts(e2e::kCommandPort); }, 60000)) << SwitchLog();
}

TEST_F(WineServiceTest, ProbeTellsWhetherTheDeviceLibraryIsBound) {
  RestartWithLibrary(true);
  EXPECT_EQ(Frame(4, Reply("TestUVC", Return("ErrorCode", "OT_S32", "200"))), Probe());
  RestartWithLibrary(false);
  ExpectServing();
}

// Removal runs last: the suite above needs the service.
TEST(WineServiceRemovalTest, StopAndUninstallRemovesTheServiceWithExitCode1066) {
  WineRun run = Switch("-xu");
  EXPECT_EQ(kSwitchExitStatus, run.exitStatus) << run.output;
  std::string log = SwitchLog();
  EXPECT_NE(std::string::npos, log.find("Service, HalvetorService is stopped")) << log;
  EXPECT_NE(std::string::npos, log.find("Service, HalvetorService is uninstalled")) << log;
  EXPECT_FALSE(e2e::Accepts(e2e::kCommandPort));
  EXPECT_FALSE(ServiceRegistered());
}

}  // namespace
