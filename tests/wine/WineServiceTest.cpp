// The Windows build of the service under Wine: installed and started through Wine's service
// control manager, its command channel driven from here, then stopped and removed. Wine is
// run as HALVETOR_WINE names it, in the prefix WINEPREFIX names, with the Windows binaries in
// HALVETOR_WINDOWS_BIN; the 64-bit desktop duplication library and its host are in
// HALVETOR_WINDOWS64_BIN, run by HALVETOR_WINE64. HALVETOR_ROUTE_IFINDEX is the index of an
// interface with a route through 10.77.0.1. tools/windows/wine-test.sh sets all of it up.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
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

// Runs a Windows program under Wine in the given Linux folder, waiting at most two minutes;
// its output and error output together. The loader is HALVETOR_WINE unless another is named.
WineRun RunWine(const std::vector<std::string>& arguments, const fs::path& folder,
                const char* loader = "HALVETOR_WINE") {
  const fs::path outputPath = folder / "wine-output.txt";
  std::vector<std::string> argv = {Environment(loader)};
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
std::string ErrorCodeReply(const std::string& name, int code, const std::string& more = "") {
  return Frame(4, Reply(name, Return("ErrorCode", "OT_S32", std::to_string(code)) + more));
}

// What a Linux command printed.
std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) output.append(buffer, got);
    ::pclose(pipe);
  }
  return output;
}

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
  // Started again while it runs: the control manager's error is the one reported.
  EXPECT_EQ(kSwitchExitStatus, Switch("-r").exitStatus);
  const std::string log = SwitchLog();
  EXPECT_NE(std::string::npos, log.find("StartService failed. error code:1056")) << log;
  EXPECT_NE(std::string::npos, log.find("Service, HalvetorService failed to run. Error:1056")) << log;
}

TEST_F(WineServiceTest, ProbeIsAnsweredByteForByte) {
  e2e::ExpectProbeAnsweredByteForByte(e2e::kTestUvcReplyWithoutLibrary);
  // Only the first frame of a connection is read.
  EXPECT_EQ(Frame(4, e2e::kTestUvcReplyWithoutLibrary),
            Exchange(Frame(2, Request("TestUVC")) + Frame(2, Request("X")) + "tail"));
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
  e2e::ExpectMalformedFramesDroppedAtOnce();
  ExpectServing();
}

TEST_F(WineServiceTest, SilentClientIsDroppedAfterTenSecondsAndTheNextIsServed) {
  e2e::ExpectSilentClientDroppedAndNextServed(e2e::kTestUvcReplyWithoutLibrary);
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
  EXPECT_EQ(kSwitchExitStatus, Switch("-x").exitStatus);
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
  // Wine has no virtual bus driver: the library is bound, but no microphone appears.
  const std::string microphone = Argument("AppID", "OT_U32", "101") + Argument("Index", "OT_U32", "1") +
                                 Argument("Annotator", "OT_STR", "Studio Mic");
  EXPECT_EQ(ErrorCodeReply("UVCActivateMic", 0, Return("Result", "OT_S32", "-1")),
            Exchange(Frame(2, Request("UVCActivateMic", microphone))));
  EXPECT_TRUE(WaitForLog("UVCActivateMicSpk: ActivateDevice end :: idx = 1 retry = -1"));
  RestartWithLibrary(false);
  ExpectServing();
}

TEST_F(WineServiceTest, RouteMetricChangeIsReportedDoneThoughWineLeavesTheRoute) {
  const std::string name = "QV_HS_CMD_Routing_SetMetricByGateway";
  auto metric = [&](const std::string& gateway) {
    return Request(name, Argument("GatewayIP", "OT_STR", gateway) +
                             Argument("IFIndex", "OT_S32", Environment("HALVETOR_ROUTE_IFINDEX")) +
                             Argument("Metric", "OT_U32", "9"));
  };
  // Wine lists the routes, but its SetIpForwardEntry changes nothing and answers NO_ERROR.
  EXPECT_EQ(ErrorCodeReply(name, 0), Exchange(Frame(2, metric("10.77.0.1"))));
  EXPECT_TRUE(WaitForLog("Gateway changed successfully"));
  EXPECT_NE(std::string::npos, CommandOutput("ip route show 10.78.0.0/16").find("metric 20"));
  // No route through that gateway.
  EXPECT_EQ(ErrorCodeReply(name, -4), Exchange(Frame(2, metric("10.77.0.9"))));
}

TEST_F(WineServiceTest, AdapterSwitchFailsForWantOfWineWmiMethods) {
  // Wine's WMI lists adapters but has no methods to switch them. The id is one that Wine
  // lists (its adapter index is the interface's index; it leaves out the loopback), so the
  // service goes as far as the method call.
  const std::string name = "QV_HS_CMD_Set_Network_Adapter";
  const std::string listed = Environment("HALVETOR_ROUTE_IFINDEX");
  for (const char* enabled : {"0", "1"}) {
    SCOPED_TRACE(enabled);
    std::string request = Request(name, Argument("Count", "OT_S32", "1") + Argument("DeviceID0", "OT_S32", listed) +
                                            Argument("Enabled", "OT_S32", enabled));
    EXPECT_EQ(ErrorCodeReply(name, 0), Exchange(Frame(2, request)));
  }
  ExpectServing();
}

TEST(WineDesktopDuplicationTest, LibraryLoadsButHeadlessWineHasNoDirect3DDevice) {
  const fs::path folder = DriveC() / "Skarvel";
  fs::create_directories(folder);
  for (const char* file : {"Skarvel.dll", "SkarvelProbe.exe"}) {
    fs::copy_file(fs::path(Environment("HALVETOR_WINDOWS64_BIN")) / file, folder / file,
                  fs::copy_options::overwrite_existing);
  }
  WineRun run = RunWine({"SkarvelProbe.exe"}, folder, "HALVETOR_WINE64");
  if (run.exitStatus != 0 && run.output.empty()) {
    // Now and then wine64 ends a start with status 1 before the program prints its first line;
    // a second start tells that apart from a failure of the library.
    run = RunWine({"SkarvelProbe.exe"}, folder, "HALVETOR_WINE64");
  }
  EXPECT_EQ(0, run.exitStatus);
  // Without a display Wine's Direct3D has no device, so no duplication can be opened.
  EXPECT_EQ("load ok\r\nmonitor found\r\ninit false\r\n", run.output);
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
  // The firewall entry's removal reached Wine's firewall objects, which keep no rules.
  EXPECT_NE(std::string::npos, run.output.find("C:\\Halvetor\\Vantrel.exe Screen Mirroring app")) << run.output;
}

}  // namespace
