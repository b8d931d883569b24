// The service's life under the control manager: status reports, controls, sessions, a
// listener that cannot listen, and the program run from a console.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <machine/Machine.h>
#include <machine/ServiceManager.h>
#include <machine/Session.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "TempMachine.h"

namespace {

using e2e::Exchange;
using e2e::Frame;
using e2e::Reply;
using e2e::Request;
using e2e::Return;

// Values that every status report must carry, checked by ExpectReports on each report whatever its
// state.
constexpr uint32_t kReportedType = 0x110;
constexpr uint32_t kAcceptedControls = 0x85;
// Wait hint carried by the stop-pending and stopped reports; after a shutdown it also appears on a
// running report.
constexpr uint32_t kStopWaitHint = 180000;

// One expected report. Service type, accepted controls and the specific exit code are checked
// against the constants instead.
struct Expected {
  uint32_t state;
  uint32_t checkPoint;
  uint32_t waitHint;
};

void ExpectReports(const std::vector<machine::ServiceReport>& reports,
                   const std::vector<Expected>& expected) {
  // Compared first so the loop never indexes past either vector; on a mismatch only this helper
  // returns.
  ASSERT_EQ(expected.size(), reports.size());
  for (size_t i = 0; i < reports.size(); ++i) {
    // Labels each failure with the report's position in the sequence.
    SCOPED_TRACE("report " + std::to_string(i));
    const machine::ServiceStatus& s = reports[i].status;
    EXPECT_EQ(expected[i].state, s.currentState);
    EXPECT_EQ(expected[i].checkPoint, s.checkPoint);
    EXPECT_EQ(expected[i].waitHint, s.waitHint);
    EXPECT_EQ(kReportedType, s.serviceType);
    EXPECT_EQ(kAcceptedControls, s.controlsAccepted);
    EXPECT_EQ(0u, s.serviceSpecificExitCode);
  }
}

class ServiceControlTest : public test_support::MachineTest {
 protected:
  // Returns the machine's result for the control; the tests expect 0.
  uint32_t SendControl(uint32_t control, uint32_t eventType = 0) {
    return machine_->SendControl(e2e::kServiceName, control, eventType);
  }

  e2e::ServiceHarness service_{machine_};
};

TEST_F(ServiceControlTest, StartInterrogateAndStopReportInOrder) {
  service_.Install();
  service_.Start();
  std::vector<machine::ServiceReport> started = service_.Reports();
  // Starting gives exactly two reports, both with check point and wait hint 0.
  ExpectReports(started, {{machine::kServiceStartPending, 0, 0}, {machine::kServiceRunning, 0, 0}});
  std::string log = service_.Log();
  EXPECT_NE(std::string::npos, log.find("ServiceMain begin"));
  EXPECT_NE(std::string::npos, log.find("Initialize begins"));
  EXPECT_NE(std::string::npos, log.find("QvWin32Service before enter run loop!!! - 0"));

  // Interrogate is logged by the handler as opcode 4 but adds no report, so the count stays equal.
  EXPECT_EQ(0u, SendControl(machine::kControlInterrogate));
  EXPECT_TRUE(service_.WaitForLog("HandlerEx: dwOpcode:4, dwEventType:0"));
  EXPECT_EQ(started.size(), service_.Reports().size());

  service_.Stop();
  std::vector<machine::ServiceReport> reports = service_.Reports();
  // Stopping appends two reports, stop pending and then stopped, both carrying kStopWaitHint.
  ExpectReports(reports, {{machine::kServiceStartPending, 0, 0},
                          {machine::kServiceRunning, 0, 0},
                          {machine::kServiceStopPending, 0, kStopWaitHint},
                          {machine::kServiceStopped, 0, kStopWaitHint}});
  EXPECT_EQ(0u, reports.back().status.win32ExitCode);
  EXPECT_TRUE(service_.WaitForLog("QvWin32Service Leave Run loop!"));
  EXPECT_TRUE(service_.WaitForLog("HandlerEx: dwOpcode:1, dwEventType:0"));
  // Once stopped, the command port no longer accepts connections.
  EXPECT_FALSE(e2e::Accepts(e2e::kCommandPort));
}

TEST_F(ServiceControlTest, WithoutAShellTheStartMessageAsksAgainEveryQuarterSecond) {
  service_.Install();
  service_.Start();
  const char kWait[] = "wait for explorer ready!!!";
  // Waits until three of the "wait for explorer ready!!!" lines have been logged.
  ASSERT_TRUE(service_.WaitForLogLines(kWait, 3));
  const std::vector<int64_t> loop = service_.LogTimes("QvWin32Service before enter run loop!!! - 0");
  const std::vector<int64_t> asked = service_.LogTimes(kWait);
  ASSERT_EQ(1u, loop.size());
  // The first message was posted for 250 ms just before the loop's line; until the second
  // (1000 ms) comes, its lines are the first message's alone. The bounds above leave room
  // for the lookup each pass makes on a slow host.
  EXPECT_GE(asked[0] - loop[0], 200);
  EXPECT_LT(asked[0] - loop[0], 400);
  // Each gap is at least 249 ms, one under the 250 ms period.
  for (size_t i = 1; i < 3; ++i) EXPECT_GE(asked[i] - asked[i - 1], 249) << "pass " << i;
  // The second line follows within 400 ms, so it still belongs to the 250 ms message and not to
  // the 1000 ms one.
  EXPECT_LT(asked[1] - asked[0], 400);
}

TEST_F(ServiceControlTest, ShutdownReportsStopPendingAndTheServiceGoesOnServing) {
  service_.Install();
  service_.Start();
  EXPECT_EQ(0u, SendControl(machine::kControlShutdown));
  // A shutdown gives five reports, ending in stop pending, with running reported twice more, the
  // second time with the stop wait hint.
  ExpectReports(service_.Reports(), {{machine::kServiceStartPending, 0, 0},
                                     {machine::kServiceRunning, 0, 0},
                                     {machine::kServiceRunning, 0, 0},
                                     {machine::kServiceRunning, 0, kStopWaitHint},
                                     {machine::kServiceStopPending, 0, kStopWaitHint}});
  // Still served after the shutdown: TestUVC answers 300, and the run loop was never left.
  std::string reply = Exchange(Frame(2, Request("TestUVC")));
  EXPECT_EQ(Frame(4, Reply("TestUVC", Return("ErrorCode", "OT_S32", "300"))), reply);
  EXPECT_EQ(std::string::npos, service_.Log().find("QvWin32Service Leave Run loop!"));
}

// A session list installed before the event, the event type, the session id sent with it, and the
// log line the handler must write.
struct SessionCase {
  const char* label;
  std::vector<machine::Session> sessions;
  uint32_t eventType;
  uint32_t notified;
  const char* line;
};

TEST_F(ServiceControlTest, SessionChangesLogTheSessionsAsUnsignedNumbers) {
  service_.Install();
  service_.Start();
  machine::Session services{0, "Services", machine::kSessionDisconnected, "", ""};
  machine::Session console{1, "Console", machine::kSessionActive, "User", "PC"};
  machine::Session idleConsole{1, "Console", machine::kSessionConnected, "", ""};
  machine::Session remote{3, "RDP-Tcp#3", machine::kSessionActive, "Bob", "PC"};
  // 4294967295 is -1 read as an unsigned 32-bit number. It appears where no session qualifies:
  // GetSessionID when none is active, and every id when there are no sessions. SessionID stays 1
  // whatever session is notified, unless the list is empty.
  const std::vector<SessionCase> cases = {
      {"logon with the console active", {services, console}, machine::kSessionLogon, 1,
       "SessionID:1, notify:1, GetSessionID:1, ConsoleID:1"},
      {"logon while no session is active", {services, idleConsole}, machine::kSessionLogon, 3,
       "SessionID:1, notify:3, GetSessionID:4294967295, ConsoleID:1"},
      {"logon of a remote session", {services, idleConsole, remote}, machine::kSessionLogon, 3,
       "SessionID:1, notify:3, GetSessionID:3, ConsoleID:1"},
      {"logoff of the console", {services, console}, machine::kSessionLogoff, 1,
       "SessionID:1, notify:1, GetSessionID:1, ConsoleID:1"},
      {"no sessions at all", {}, machine::kSessionLock, 7,
       "SessionID:4294967295, notify:7, GetSessionID:4294967295, ConsoleID:4294967295"},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string header =
        "SERVICE_CONTROL_SESSIONCHANGE " + std::to_string(c.eventType) + " ===============";
    // Counts are taken before each case because lines repeat across cases (the first and fourth
    // are identical), so each case must add exactly one of each.
    size_t headers = service_.LogLines(header).size();
    size_t lines = service_.LogLines(c.line).size();
    machine_->SetSessions(c.sessions);
    // Returns once the service's handler has returned.
    machine_->SendSessionChange(c.eventType, c.notified);
    EXPECT_EQ(headers + 1, service_.LogLines(header).size());
    EXPECT_EQ(lines + 1, service_.LogLines(c.line).size());
  }
  // Through the machine's own logon and logoff.
  machine_->SetSessions({services, idleConsole});
  // With only the console idle, the logged-on session 4 becomes GetSessionID.
  machine_->Logon(4, "Carol");
  EXPECT_TRUE(service_.WaitForLog("SessionID:1, notify:4, GetSessionID:4, ConsoleID:1"));
  machine_->Logoff(4);
  // The logoff is logged as opcode 14 with event type 6.
  EXPECT_TRUE(service_.WaitForLog("HandlerEx: dwOpcode:14, dwEventType:6"));
  // Session changes add no status reports; only the two from start-up remain.
  EXPECT_EQ(service_.Reports().size(), 2u);
  EXPECT_EQ(Frame(4, Reply("TestUVC", Return("ErrorCode", "OT_S32", "300"))),
            Exchange(Frame(2, Request("TestUVC"))));
}

TEST_F(ServiceControlTest, ListenerThatCannotBindStopsTheServiceAtOnce) {
  // Holds the command port so that the service's own listen fails.
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  // Earlier connections may leave the port in TIME_WAIT.
  int on = 1;
  ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(e2e::kCommandPort);
  // Bound on loopback to the port the service listens on.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ASSERT_EQ(0, ::listen(blocker, 1));

  service_.Install();
  service_.Start();
  // The service stops itself; nothing sends it a stop.
  ASSERT_TRUE(service_.WaitForState(machine::kServiceStopped));
  ::close(blocker);

  std::vector<machine::ServiceReport> reports = service_.Reports();
  // Three reports with no stop pending; the stopped report has wait hint 0 and exit code 0.
  ExpectReports(reports, {{machine::kServiceStartPending, 0, 0},
                          {machine::kServiceRunning, 0, 0},
                          {machine::kServiceStopped, 0, 0}});
  EXPECT_EQ(0u, reports.back().status.win32ExitCode);
  std::string log = service_.Log();
  EXPECT_NE(std::string::npos, log.find("Channel Creator Reception listen on 6621 Failed"));
  EXPECT_NE(std::string::npos, log.find("Init cmd listener failed!"));
  // The run loop is never left because the failed listener stops the service before it is entered.
  EXPECT_EQ(std::string::npos, log.find("QvWin32Service Leave Run loop!"));
}

TEST_F(ServiceControlTest, StopBreaksTheRequestInProgress) {
  service_.Install();
  service_.Start();
  std::string frame = Frame(2, Request("QV_HS_CMD_Enable_SoftAP"));
  e2e::Client client;
  ASSERT_TRUE(client.connected());
  // Sends only the first 20 bytes of the frame, leaving the service's read of the request
  // unfinished.
  ASSERT_TRUE(client.Send(frame.substr(0, 20)));
  ASSERT_TRUE(client.WaitUntilRead());
  // The stop does not wait for the rest of the frame: the request ends without a reply.
  auto start = std::chrono::steady_clock::now();
  machine::ServiceStatus status;
  // The stop goes through a ServiceManager run as kProgram and must return 0 at once.
  ASSERT_EQ(0u, machine::ServiceManager(machine_.Directory())
                    .Control(e2e::kServiceName, machine::kControlStop, 0, {},
                             machine::ServiceManager::kProgram, &status));
  EXPECT_TRUE(service_.WaitForState(machine::kServiceStopped, 5000));
  // The stop must finish within 5 s even though the request is still half-read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The client gets no bytes before the connection closes.
  EXPECT_EQ("", client.ReceiveUntilClosed(5000));
  EXPECT_TRUE(client.closed());
  EXPECT_TRUE(service_.WaitForLog("QvWin32Service::OnNewChannel: Read Command Msg error!"));
}

TEST_F(ServiceControlTest, ServiceRunEndsTheProcessWithExitCodeZero) {
  // The program started with "-r" starts the service and ends; its orphaned service process
  // then becomes this process's child, whose exit status can be read.
  ASSERT_EQ(0, ::prctl(PR_SET_CHILD_SUBREAPER, 1));
  service_.Install();
  e2e::ProgramRun run = e2e::RunProgram(machine_.Directory() + "/start", {"-r"});
  ASSERT_NE(std::string::npos, run.log.find("Service, HalvetorService is started")) << run.log;
  // The pid is read while the service is running, since after the stop it is needed for waitpid.
  pid_t pid = static_cast<pid_t>(service_.Status().processId);
  ASSERT_TRUE(service_.WaitForLog("QvWin32Service before enter run loop!!!"));
  service_.Stop();
  int status = -1;
  // Works only because of the subreaper set above; otherwise the service process would not be this
  // process's child.
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // Logged by the service process itself after the stop.
  EXPECT_TRUE(service_.WaitForLog("StartService return"));
}

// With no switch, the program calls the dispatcher directly; the log reports error 1063 and the
// program exits with kSwitchExitStatus.
TEST_F(ServiceControlTest, ConsoleRunWithoutSwitchFailsToDispatchAndExitsWith1066) {
  e2e::ProgramRun run = e2e::RunProgram(machine_.Directory() + "/console", {});
  EXPECT_EQ(e2e::kSwitchExitStatus, run.exitStatus);
  EXPECT_NE(std::string::npos, run.log.find("Halvetor Service : enter Main"));
  EXPECT_NE(std::string::npos, run.log.find("Cmd args :none"));
  EXPECT_NE(std::string::npos, run.log.find("StartService begin"));
  EXPECT_NE(std::string::npos, run.log.find("StartServiceCtrlDispatcher failed. Error:1063"));
  EXPECT_NE(std::string::npos, run.log.find("StartService return"));
}

}  // namespace
