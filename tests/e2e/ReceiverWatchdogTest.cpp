// The service installed and started from a folder of its own with a settings file that
// asks for the receiver: it starts the receiver in the logged-on user's session, starts it
// again after it was ended, and leaves no plaintext settings behind.
#include <machine/Machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "E2eSupport.h"
#include "ServiceHelper.h"
#include "SettingsSupport.h"
#include "SiblingStarts.h"
#include "TempMachine.h"

namespace {

using test_support::WaitForSiblingStarts;

const char kSettings[] = "[HelperServiceConfig]\r\nLaunchRxApp=1\r\nRxAppName=Receiver.exe\r\n";

class ReceiverWatchdogTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    folder_ = machine_.DriveC() + "/Program Files/Halvetor";
    std::filesystem::create_directories(folder_ + "/UI/Default");
    for (const char* program : {"HalvetorService.exe", "Receiver.exe"})
      std::filesystem::copy_file(e2e::BinaryPath(program), folder_ + "/" + program);
    settings_test::InstallKey(machine_);
    settings_test::WriteFile(folder_ + "/UI/Default/Functions.ini", settings_test::Encrypt(kSettings));
  }
  void TearDown() override { e2e::RunProgram(machine_.Directory() + "/remove", {"-xu"}, folder_ + "/HalvetorService.exe"); }
  std::string folder_;
};

TEST_F(ReceiverWatchdogTest, TheReceiverRunsInTheUsersSessionAndComesBack) {
  machine_->StartExplorer(1);  // the console user's shell
  auto started = std::chrono::steady_clock::now();
  e2e::ProgramRun run = e2e::RunProgram(machine_.Directory() + "/install", {"-ir"}, folder_ + "/HalvetorService.exe");
  ASSERT_EQ(run.exitStatus, e2e::kSwitchExitStatus) << run.log;

  auto starts = WaitForSiblingStarts(machine_, 1);
  ASSERT_EQ(starts.size(), 1u);
  // Within about a second once running; the bound leaves room for slow sanitizer builds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(starts[0].commandLine, " /s");
  EXPECT_EQ(starts[0].session, 1u);
  EXPECT_EQ(starts[0].user, "User");
  EXPECT_EQ(starts[0].currentDirectory, "C:\\Program Files\\Halvetor");  // the service's folder
  EXPECT_FALSE(settings_test::Exists(folder_ + "/UI/Default/Functions_Decrypt.ini"));

  // Ended from outside, it is back about a second later, once.
  ASSERT_TRUE(machine_->EndProcess(starts[0].pid));
  auto ended = std::chrono::steady_clock::now();
  starts = WaitForSiblingStarts(machine_, 2);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(10));
  // Three passes more find it running.
  e2e::ServiceHarness service(machine_);
  const char kPass[] = "20190131 - QvWin32Service::execLaunchRx is called";
  ASSERT_TRUE(service.WaitForLogLines(kPass, service.LogLines(kPass).size() + 3));
  EXPECT_EQ(test_support::SiblingStarts(machine_).size(), 2u);
  // The first pass a second after start-up, then one a second after the end of the last.
  const std::vector<int64_t> loop = service.LogTimes("QvWin32Service before enter run loop!!! - 1");
  const std::vector<int64_t> passes = service.LogTimes(kPass);
  ASSERT_EQ(1u, loop.size());
  ASSERT_GE(passes.size(), 5u);
  // The upper bounds leave room for the lookups of a pass on a slow host.
  EXPECT_GE(passes[0] - loop[0], 950);
  EXPECT_LT(passes[0] - loop[0], 1400);
  int64_t shortest = passes[1] - passes[0];
  for (size_t i = 1; i < passes.size(); ++i) {
    EXPECT_GE(passes[i] - passes[i - 1], 999) << "pass " << i;
    shortest = std::min(shortest, passes[i] - passes[i - 1]);
  }
  EXPECT_LT(shortest, 1400);
  // With the shell running, each of the two start messages (250 and 1000 ms, posted before
  // the settings were read) asks for the monitor once.
  const std::vector<int64_t> monitor = service.LogTimes(" Control Pellora Monitor, action: /s");
  ASSERT_EQ(2u, monitor.size());
  EXPECT_LT(monitor[0] - loop[0], 400);
  EXPECT_GE(monitor[1] - loop[0], 700);
  EXPECT_LT(monitor[1] - loop[0], 1300);

  // Neither log shows the settings.
  for (const std::string& log : {service.Log(), run.log, machine_->DebugOutput()}) {
    EXPECT_EQ(log.find("HelperServiceConfig"), std::string::npos);
    EXPECT_EQ(log.find(settings_test::kKey), std::string::npos);
  }
  EXPECT_NE(service.Log().find("QvWin32Service before enter run loop!!! - 1"), std::string::npos);
}

TEST_F(ReceiverWatchdogTest, WithoutTheKeyTheWatchdogStaysOff) {
  machine_->StartExplorer(1);
  settings_test::InstallKey(machine_, "", "");
  e2e::ProgramRun run = e2e::RunProgram(machine_.Directory() + "/install", {"-ir"}, folder_ + "/HalvetorService.exe");
  ASSERT_EQ(run.exitStatus, e2e::kSwitchExitStatus) << run.log;
  e2e::ServiceHarness service(machine_);
  ASSERT_TRUE(service.WaitForLog("QvWin32Service before enter run loop!!! - 0"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(test_support::SiblingStarts(machine_).empty());
  // The failed decryption leaves its empty plaintext file, which the next start deletes.
  EXPECT_TRUE(settings_test::Exists(folder_ + "/UI/Default/Functions_Decrypt.ini"));
  EXPECT_EQ(settings_test::ReadFile(folder_ + "/UI/Default/Functions_Decrypt.ini"), "");
  EXPECT_NE(machine_->DebugOutput().find("Settings key not installed"), std::string::npos);
}

// Windows starts "Receiver.exe." as "Receiver.exe", which the watchdog's exact test would never
// find, starting another receiver every second: the name is refused and the watchdog stays off.
TEST_F(ReceiverWatchdogTest, ANameThatWindowsShortensIsRefusedAndStartsNothing) {
  machine_->StartExplorer(1);
  settings_test::WriteFile(folder_ + "/UI/Default/Functions.ini",
                           settings_test::Encrypt("[HelperServiceConfig]\r\nLaunchRxApp=1\r\nRxAppName=Receiver.exe.\r\n"));
  e2e::ProgramRun run = e2e::RunProgram(machine_.Directory() + "/install", {"-ir"}, folder_ + "/HalvetorService.exe");
  ASSERT_EQ(run.exitStatus, e2e::kSwitchExitStatus) << run.log;
  e2e::ServiceHarness service(machine_);
  // The watchdog would have been posted before this line.
  ASSERT_TRUE(service.WaitForLog("QvWin32Service before enter run loop!!! - 0"));
  EXPECT_TRUE(service.WaitForLog("QvWin32Service::ReadConfig: RxAppName refused, a trailing dot or blank"));
  EXPECT_TRUE(test_support::SiblingStarts(machine_).empty());
}

}  // namespace
