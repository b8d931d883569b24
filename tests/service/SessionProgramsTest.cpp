// The programs the service starts in the logged-on user's session: the receiver watchdog
// and its exact name test, the control operations' substring test, the user token, the
// monitor gate and the launch mutex.
#include <windows.h>
#include <wtsapi32.h>

#include <machine/PathMap.h>
#include <machine/SessionTable.h>
#include <talk_base/Event.h>
#include <talk_base/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "QvImpersonateUser.h"
#include "QvWin32Service.h"
#include "LogTime.h"
#include "ServiceHelper.h"
#include "ServiceMessages.h"
#include "ServiceSettings.h"
#include "SessionHelpers.h"
#include "SiblingStarts.h"
#include "TempMachine.h"

namespace {

using test_support::SiblingStarts;
using test_support::WaitForSiblingStarts;

// Any program that runs until it is ended stands for a process of another name.
const char kSleeper[] = "/bin/sleep";

class SessionProgramsTest : public test_support::MachineTest {
 protected:
  // The service runs in the services session, which has no user.
  void SetUp() override {
    ::setenv(machine::SessionTable::kSessionVariable, "0", 1);
    g_rxAppName = L"Receiver.exe";
  }
  void TearDown() override {
    talk_base::LogMessage::LogTimestamps(false);
    g_rxAppName.clear();
    ::unsetenv(machine::SessionTable::kSessionVariable);
  }
  // The service's own directory: where this test binary and the test programs lie.
  static std::string ServiceDirectory() {
    std::string program = test_support::ServiceHelper::BuildBinary("Receiver.exe");
    return machine::PathMap::ToZ(program.substr(0, program.rfind('/')));
  }
  uint32_t Sleeper(uint32_t session, const std::string& image) {
    return machine_->StartProcess(session, image, kSleeper, {"infinity"});
  }
  // Lets the service see a receiver start from a watchdog pass to the next.
  void WaitUntilListed(uint32_t pid) {
    for (int i = 0; i < 500; ++i) {
      for (const auto& process : machine_->Processes())
        if (process.pid == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Milliseconds between the first captured lines that contain from and to; the lines are
  // stamped while the test runs.
  int64_t MsBetween(const std::string& from, const std::string& to) const {
    std::string text;
    for (const auto& record : log_.Records()) text += record.text + "\n";
    return test_support::MsBetween(text, from, to);
  }
  QvWin32Service service_;
  talk_base::LogCapture log_;
};

TEST_F(SessionProgramsTest, TheWatchdogStartsTheReceiverOnceInTheUsersSession) {
  machine_->StartExplorer(1);
  // The user's environment, without the service's own.
  ::setenv("SIBLING_MARK", "service", 1);
  service_.execLaunchRx(kNoSessionId);
  ::unsetenv("SIBLING_MARK");
  auto starts = WaitForSiblingStarts(machine_, 1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].executable, "Receiver.exe");
  EXPECT_EQ(starts[0].commandLine, " /s");
  EXPECT_EQ(starts[0].session, 1u);
  EXPECT_EQ(starts[0].user, "User");
  EXPECT_EQ(starts[0].mark, "");
  EXPECT_EQ(starts[0].currentDirectory, ServiceDirectory());
  EXPECT_TRUE(log_.Contains("20190131 - QvWin32Service::execLaunchRx is called"));
  EXPECT_TRUE(log_.Contains("Helper wants to start receiver!!!"));
  EXPECT_TRUE(log_.Contains("Control receiver, pid:4294967295, session id:1"));
  EXPECT_TRUE(log_.Contains("before CreateProcessAsUser - ap name:" + machine::PathMap::ToZ(
                                test_support::ServiceHelper::BuildBinary("Receiver.exe")) + ", param: /s"));
  // The next passes find it running.
  WaitUntilListed(starts[0].pid);
  log_.Clear();
  service_.execLaunchRx(kNoSessionId);
  service_.execLaunchRx(kNoSessionId);
  EXPECT_FALSE(log_.Contains("Control receiver"));
  EXPECT_EQ(SiblingStarts(machine_).size(), 1u);
}

TEST_F(SessionProgramsTest, NamesAreTestedExactlyByTheWatchdogAndAsPartsByTheControl) {
  machine_->StartExplorer(1);
  // Another letter case: the watchdog's test finds it and calls nothing.
  uint32_t running = Sleeper(1, "C:\\Apps\\RECEIVER.EXE");
  service_.execLaunchRx(kNoSessionId);
  EXPECT_FALSE(log_.Contains("Control receiver"));
  machine_->EndProcess(running);
  // A longer name that ends in the receiver's: the watchdog misses it, the control finds it.
  uint32_t longer = Sleeper(1, "C:\\Apps\\OldReceiver.exe");
  service_.execLaunchRx(kNoSessionId);
  EXPECT_TRUE(log_.Contains(" Control receiver, action: /s"));
  EXPECT_TRUE(log_.Contains("Control receiver, pid:" + std::to_string(longer)));
  EXPECT_FALSE(log_.Contains("before CreateProcessAsUser"));
  EXPECT_TRUE(SiblingStarts(machine_).empty());
}

TEST_F(SessionProgramsTest, AnEmptyReceiverNameStartsNothing) {
  machine_->StartExplorer(1);
  g_rxAppName.clear();
  service_.execLaunchRx(kNoSessionId);
  // The substring test matches the first process of the snapshot.
  EXPECT_TRUE(log_.Contains(" Control receiver, action: /s"));
  EXPECT_FALSE(log_.Contains("pid:4294967295"));
  EXPECT_FALSE(log_.Contains("before CreateProcessAsUser"));
  EXPECT_TRUE(SiblingStarts(machine_).empty());
}

TEST_F(SessionProgramsTest, AMissingProgramIsAFailedStart) {
  machine_->StartExplorer(1);
  g_rxAppName = L"Missing.exe";
  EXPECT_EQ(service_.ControlReceiver(L" /s", kNoSessionId, 0), 0);
  bool logged = false;
  for (const auto& record : log_.Records())
    if (record.message == "CreateProcessAsUser failed") logged = record.severity == talk_base::LS_ERROR;
  EXPECT_TRUE(logged);
}

TEST_F(SessionProgramsTest, WithoutAUserNothingStarts) {
  service_.execLaunchRx(kNoSessionId);
  EXPECT_TRUE(log_.Contains("Control receiver, pid:4294967295"));
  EXPECT_FALSE(log_.Contains("before CreateProcessAsUser"));
  EXPECT_TRUE(SiblingStarts(machine_).empty());
}

TEST_F(SessionProgramsTest, TheFirstShellOfTheSnapshotGivesTheToken) {
  machine_->Logon(3, "Carol");
  machine_->Logon(2, "Bob");
  machine_->StartExplorer(3);
  machine_->StartExplorer(2);
  EXPECT_EQ(service_.ControlReceiver(L" /s", kNoSessionId, 0), 1);
  auto starts = WaitForSiblingStarts(machine_, 1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].session, 3u);
  EXPECT_EQ(starts[0].user, "Carol");
}

TEST_F(SessionProgramsTest, TheUserOfTheServicesOwnSessionComesBeforeAnyShell) {
  machine_->Logon(2, "Bob");
  machine_->Logon(3, "Carol");
  machine_->StartExplorer(3);
  ::setenv(machine::SessionTable::kSessionVariable, "2", 1);
  EXPECT_EQ(service_.ControlReceiver(L" /s", kNoSessionId, 0), 1);
  auto starts = WaitForSiblingStarts(machine_, 1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].session, 2u);
  EXPECT_EQ(starts[0].user, "Bob");
}

TEST_F(SessionProgramsTest, ACloseRequestStartsAClosingInstanceAndWaitsForIt) {
  machine_->StartExplorer(1);
  // Running in another user's session: the line names the receiver's session.
  machine_->Logon(2, "Bob");
  uint32_t receiver = Sleeper(2, "C:\\Apps\\Receiver.exe");
  EXPECT_NE(service_.ControlReceiver(L" /x", kNoSessionId, 0), 0);
  auto starts = SiblingStarts(machine_);
  ASSERT_EQ(starts.size(), 1u);  // ended before the call returned
  EXPECT_EQ(starts[0].commandLine, " /x");
  EXPECT_TRUE(log_.Contains("Helper wants to close receiver!!!"));
  EXPECT_TRUE(log_.Contains("Control receiver, pid:" + std::to_string(receiver) + ", session id:2"));
  // An action with neither "/s" nor "/x" is a start without its line.
  machine_->EndProcess(receiver);
  log_.Clear();
  service_.ControlReceiver(L" -go", kNoSessionId, 0);
  starts = WaitForSiblingStarts(machine_, 2);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].commandLine, " -go");
  EXPECT_FALSE(log_.Contains("Helper wants to start receiver!!!"));
}

TEST_F(SessionProgramsTest, ACloseRequestPollsTheClosingInstanceUntilItEnds) {
  machine_->StartExplorer(1);
  // The closing instance runs on while the file exists.
  const std::string hold = machine_->LinuxPath("C:\\sibling-hold");
  std::fclose(std::fopen(hold.c_str(), "w"));
  talk_base::LogMessage::LogTimestamps(true);
  int result = 0;
  std::thread closer([&] { result = service_.ControlReceiver(L" /x", kNoSessionId, 0); });
  auto waits = [&] {
    std::vector<int64_t> times;
    for (const auto& record : log_.Records())
      if (record.message == "Waiting for receiver exiting") times.push_back(test_support::LogLineMs(record.text));
    return times;
  };
  for (int i = 0; i < 1000 && waits().size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::remove(hold.c_str());
  closer.join();
  talk_base::LogMessage::LogTimestamps(false);
  EXPECT_NE(result, 0);
  std::vector<int64_t> times = waits();
  ASSERT_GE(times.size(), 4u);
  int64_t shortest = times[1] - times[0];
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 299) << "poll " << i;
    shortest = std::min(shortest, times[i] - times[i - 1]);
  }
  EXPECT_LT(shortest, 400);
  // The wait ended with the instance, not by its limit.
  EXPECT_FALSE(log_.Contains("no longer waiting"));
}

TEST_F(SessionProgramsTest, TheCommandLineIsCutToItsBuffer) {
  machine_->StartExplorer(1);
  const std::wstring action = L" /s" + std::wstring(300, L'a');
  EXPECT_NE(service_.ControlReceiver(action, kNoSessionId, 0), 0);
  auto starts = WaitForSiblingStarts(machine_, 1);
  ASSERT_EQ(starts.size(), 1u);
  // 260 characters with the terminator.
  EXPECT_EQ(starts[0].commandLine, " /s" + std::string(256, 'a'));
}

TEST_F(SessionProgramsTest, TheMonitorControlIsGatedOff) {
  machine_->StartExplorer(1);
  EXPECT_EQ(service_.ControlPelloraMonitor(L" /s", kNoSessionId, 0), 1);
  EXPECT_EQ(service_.ControlPelloraMonitor(L" /x", 1, 0), 1);
  ASSERT_EQ(log_.Messages().size(), 2u);  // the action lines alone
  EXPECT_TRUE(log_.Contains(" Control Pellora Monitor, action: /s"));
  // The start message asks again while no shell runs, then goes to the gate.
  machine_->EndProcess(machine_->Processes()[0].pid);
  log_.Clear();
  service_.StartMonitorWhenExplorerReady(kNoSessionId);
  EXPECT_TRUE(log_.Contains("wait for explorer ready!!!"));
  EXPECT_FALSE(log_.Contains("Control Pellora Monitor"));
  machine_->StartExplorer(1);
  service_.StartMonitorWhenExplorerReady(kNoSessionId);
  EXPECT_TRUE(log_.Contains(" Control Pellora Monitor, action: /s"));
  EXPECT_TRUE(SiblingStarts(machine_).empty());
}

TEST_F(SessionProgramsTest, AConsoleLogoffAsksTheMonitorToClose) {
  WTSSESSION_NOTIFICATION notification = {sizeof notification, 1};
  QvWin32Service::HandlerEx(SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGOFF, &notification, nullptr);
  EXPECT_TRUE(log_.Contains(" Control Pellora Monitor, action: /x"));
  log_.Clear();
  notification.dwSessionId = 2;  // not the console
  QvWin32Service::HandlerEx(SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGOFF, &notification, nullptr);
  EXPECT_FALSE(log_.Contains("Control Pellora Monitor"));
}

TEST_F(SessionProgramsTest, AHeldLaunchMutexDelaysTheStartByItsLimitOnly) {
  machine_->StartExplorer(1);
  talk_base::Event held(false, false), release(false, false);
  std::thread holder([&] {
    g_launchMutex.Lock();
    held.Set();
    release.Wait(-1);
    g_launchMutex.Unlock();
  });
  held.Wait(-1);
  talk_base::LogMessage::LogTimestamps(true);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(service_.ControlReceiver(L" /s", kNoSessionId, 0), 1);
  auto waited = std::chrono::steady_clock::now() - begin;
  talk_base::LogMessage::LogTimestamps(false);
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  // By the lines before and after the lock: the limit, and the few lookups between them.
  EXPECT_LT(MsBetween(" Control receiver, action:", "Helper wants to start receiver!!!"), 3500);
  EXPECT_EQ(WaitForSiblingStarts(machine_, 1).size(), 1u);
  release.Set();
  holder.join();
  // Not acquired, so not released: the mutex is free for the next caller at once.
  begin = std::chrono::steady_clock::now();
  service_.ControlReceiver(L" /s", kNoSessionId, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2000));
}

TEST_F(SessionProgramsTest, PathAndSessionHelpers) {
  std::wstring path = L"Z:\\a\\b\\c.exe";
  service_.StripPathComponents(path, 1);
  EXPECT_EQ(path, L"Z:\\a\\b");
  service_.StripPathComponents(path, 5);
  EXPECT_EQ(path, L"Z:");
  EXPECT_EQ(service_.GetMonitorProgramName(7), L"VantrelDetector.exe");
  EXPECT_EQ(GetProcessSessionId(0x7FFFFFF0), kNoSessionId);
  EXPECT_EQ(service_.GetProcessSessionId(machine_->StartExplorer(1)), 1u);
  EXPECT_EQ(WideToNarrow(L"plain text"), "plain text");
  EXPECT_EQ(service_.FindProcessInSession(L"explorer", 2), -1);
  EXPECT_NE(service_.FindProcessInSession(L"explorer", 1), -1);
  EXPECT_EQ(service_.FindProcessByName(L"EXPLORER.EXE"), service_.FindProcessInSession(L"explorer", 1));
  EXPECT_EQ(GetSessionConnectState(0), static_cast<int>(WTSDisconnected));
  EXPECT_EQ(GetSessionConnectState(99), -1);
  EXPECT_FALSE(IsAnySessionConnectQuery());
  EXPECT_TRUE(GetAppDataSubFolder(L"x").empty());
}

TEST_F(SessionProgramsTest, ImpersonationOfTheConsoleUser) {
  // This process runs at the console, whose user is logged on.
  QvImpersonateUser user;
  EXPECT_TRUE(user.IsImpersonating());
  EXPECT_EQ(user.GetSessionId(), 1u);
  user.Revert();
  EXPECT_TRUE(user.IsImpersonating());
  machine_->Logoff(1);
  QvImpersonateUser nobody;
  EXPECT_FALSE(nobody.IsImpersonating());
}

}  // namespace
