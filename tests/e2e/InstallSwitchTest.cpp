// The installation switches, run from a console of a fresh machine as a user would run them.
#include <machine/Firewall.h>
#include <machine/MachineDirectory.h>
#include <machine/Registry.h>
#include <machine/Machine.h>
#include <machine/PathMap.h>
#include <machine/ServiceManager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "LogTime.h"
#include "SmallDisk.h"
#include "TempMachine.h"

namespace {

using e2e::Exchange;
using e2e::Frame;
using e2e::Request;

const char kService[] = "Service, HalvetorService";
// The Windows errors a lookup fails with.
const uint32_t kAccessDenied = 5;
const uint32_t kBadDatabase = 1009;

std::string Line(const char* suffix) { return std::string(kService) + suffix; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Has(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

class InstallSwitchTest : public test_support::MachineTest {
 protected:
  // Runs the program with the arguments in a folder of its own; a switch run exits with 1066.
  e2e::ProgramRun Switch(const std::vector<std::string>& arguments,
                         const std::string& executable = e2e::BinaryPath("HalvetorService.exe")) {
    e2e::ProgramRun run = RunSwitch(arguments, executable);
    EXPECT_EQ(e2e::kSwitchExitStatus, run.exitStatus) << run.log;
    return run;
  }

  // A switch that cannot tell whether the service is installed: it logs the lookup's error,
  // takes the service for neither installed nor absent, and exits with that error.
  e2e::ProgramRun FailedLookup(const std::vector<std::string>& arguments, uint32_t error) {
    e2e::ProgramRun run = RunSwitch(arguments, e2e::BinaryPath("HalvetorService.exe"));
    EXPECT_EQ(static_cast<int>(error & 0xFF), run.exitStatus) << run.log;
    EXPECT_TRUE(Has(run.log, Line(" could not be looked up. Error:") + std::to_string(error))) << run.log;
    for (const char* outcome : {" is not installed", " is installed", " installed", " is stopped", " is uninstalled", " is started"})
      EXPECT_FALSE(Has(run.log, Line(outcome))) << outcome << "\n" << run.log;
    return run;
  }

  e2e::ProgramRun RunSwitch(const std::vector<std::string>& arguments, const std::string& executable) {
    std::string folder = machine_.Directory() + "/run" + std::to_string(++runs_);
    return e2e::RunProgram(folder, arguments, executable);
  }

  machine::ServiceManager Manager() const { return machine::ServiceManager(machine_.Directory()); }

  bool Installed() const {
    std::string stored;
    return Manager().Find(e2e::kServiceName, &stored) == 0;
  }

  machine::ServiceConfig Config() const {
    machine::ServiceConfig config;
    EXPECT_EQ(0u, Manager().GetConfig(e2e::kServiceName, &config));
    return config;
  }

  bool RuleExists() const {
    for (const machine::FirewallRule& rule : machine::ReadFirewall().rules) {
      if (rule.name == L"Screen Mirroring app") {
        // "Vantrel.exe" beside the service program.
        std::string z = machine::PathMap::ToZ(e2e::BinaryPath("Vantrel.exe"));
        EXPECT_EQ(std::wstring(z.begin(), z.end()), rule.applicationName);
        return true;
      }
    }
    return false;
  }

  // The build folder's program, which has the device library beside it.
  void ExpectServing() {
    EXPECT_EQ(Frame(4, e2e::Reply("TestUVC", e2e::Return("ErrorCode", "OT_S32", "200"))),
              Exchange(Frame(2, Request("TestUVC"))));
  }

  // Registers the stand-in service under the service's name.
  void InstallFakeService(int startPendingMs, int stopPendingMs) {
    e2e::ServiceHarness(machine_).Install(
        "\"" + machine::PathMap::ToZ(e2e::BinaryPath("FakeService.exe")) + "\" " +
        std::to_string(startPendingMs) + " " + std::to_string(stopPendingMs));
  }

  // Starts the stand-in and sends it the stop control, which leaves it stop-pending.
  void StartAndBeginStop() {
    ASSERT_EQ(0u, Manager().Start(e2e::kServiceName, {}));
    ASSERT_TRUE(machine_->WaitForServiceState(e2e::kServiceName, machine::kServiceRunning, 20000));
    machine::ServiceStatus status;
    ASSERT_EQ(0u, Manager().Control(e2e::kServiceName, machine::kControlStop, 0, {},
                                    machine::ServiceManager::kProgram, &status));
    ASSERT_EQ(machine::kServiceStopPending, machine_->QueryService(e2e::kServiceName).currentState);
  }

  size_t StopControlsSeen() const {
    std::string output = machine_->DebugOutput();
    size_t count = 0;
    for (size_t at = 0; (at = output.find("fake service control 1\n", at)) != std::string::npos;
         ++at) {
      ++count;
    }
    return count;
  }

  std::atomic<int> runs_{0};
};

TEST_F(InstallSwitchTest, InstallRegistersTheServiceOnceWithItsQuotedPath) {
  e2e::ProgramRun run = Switch({"-i"});
  EXPECT_TRUE(Has(run.log, "Cmd args :-i"));
  EXPECT_TRUE(Has(run.log, Line(" installed")));
  machine::ServiceConfig config = Config();
  EXPECT_EQ(e2e::QuotedServicePath(), config.binaryPath);
  EXPECT_EQ("HalvetorService", config.displayName);
  EXPECT_EQ("Halvetor Service", config.description);
  EXPECT_EQ(0x10u, config.serviceType);
  EXPECT_EQ(2u, config.startType);
  EXPECT_EQ(1u, config.errorControl);
  EXPECT_EQ(machine::kServiceStopped, machine_->QueryService(e2e::kServiceName).currentState);

  // Upper case is the same switch; a second argument is not looked at.
  for (std::vector<std::string> again : {std::vector<std::string>{"-I"}, {"-i", "-u"}}) {
    run = Switch(again);
    EXPECT_TRUE(Has(run.log, Line(" is installed")));
    EXPECT_FALSE(Has(run.log, Line(" installed")));
  }
  EXPECT_EQ(config.binaryPath, Config().binaryPath);
}

TEST_F(InstallSwitchTest, SwitchesRunWithoutElevationAreRefusedAndChangeNothing) {
  // Without the rights to open the manager the service cannot be seen, which says nothing of
  // whether it is installed.
  struct Case {
    const char* installedFirst;
    const char* option;
  } cases[] = {{"", "-i"}, {"", "-ir"}, {"-i", "-u"}, {"-i", "-xu"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    if (*c.installedFirst) Switch({c.installedFirst});
    ::setenv("HALVETOR_ELEVATED", "0", 1);
    FailedLookup({c.option}, kAccessDenied);
    ::unsetenv("HALVETOR_ELEVATED");
    EXPECT_EQ(Installed(), *c.installedFirst != 0);
    EXPECT_FALSE(RuleExists());
    EXPECT_NE(machine::kServiceRunning, machine_->QueryService(e2e::kServiceName).currentState);
  }
}

// A registry cut in half: the switches fail with the registry's error, the damage is named in
// the debugger output once, and the file stays as it is for its owner to look at.
TEST_F(InstallSwitchTest, ADamagedRegistryFailsTheSwitchesAndIsNamed) {
  machine::Registry(machine_.Directory()).SetDword("HKLM\\SOFTWARE\\Seed", "Value", 1);
  const std::string path = machine_.Directory() + "/registry/registry.dat";
  std::filesystem::remove(path + ".1");
  std::string bytes = ReadAll(path);
  bytes.resize(bytes.size() / 2);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  for (const char* option : {"-i", "-u", "-xu", "-x", "-r", "-ir", "-xuir"}) {
    SCOPED_TRACE(option);
    FailedLookup({option}, kBadDatabase);
  }
  const std::string report = "machine: store file " + path + " is damaged and has no good previous generation";
  const std::string output = machine_->DebugOutput();
  EXPECT_TRUE(Has(output, report)) << output;
  EXPECT_EQ(output.find(report), output.rfind(report)) << "reported more than once";
  EXPECT_EQ(bytes, ReadAll(path));
}

// The registry damaged under the running service: removing it fails instead of taking it for
// gone, and once the registry is whole again the service is still there, running.
TEST_F(InstallSwitchTest, ADamagedRegistryUnderTheRunningServiceIsNotTakenForAnUninstalledOne) {
  Switch({"-ir"});
  ASSERT_EQ(machine::kServiceRunning, machine_->QueryService(e2e::kServiceName).currentState);
  const std::string path = machine_.Directory() + "/registry/registry.dat";
  const std::string whole = ReadAll(path);
  std::filesystem::remove(path + ".1");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);

  FailedLookup({"-xu"}, kBadDatabase);

  std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
  EXPECT_TRUE(Installed());
  EXPECT_EQ(machine::kServiceRunning, machine_->QueryService(e2e::kServiceName).currentState);
  ExpectServing();
  e2e::ProgramRun run = Switch({"-xu"});
  EXPECT_TRUE(Has(run.log, Line(" is uninstalled"))) << run.log;
}

// The machine directory on a full disk: the switch fails without a crash, and once there is
// room again it works.
TEST_F(InstallSwitchTest, AFullDiskFailsTheSwitchesAndChangesNothing) {
  test_support::SmallDisk disk(machine_.Directory(), 1 << 20);
  if (!disk.Mounted()) GTEST_SKIP() << "a tmpfs of its own needs root";
  machine::MachineDirectory::Prepare(machine_.Directory());
  for (const char* folder : {"/drive_c/Windows/System32", "/services", "/registry"})
    std::filesystem::create_directories(machine_.Directory() + folder);
  std::filesystem::create_directories(machine_.Directory() + "/run1");
  std::filesystem::create_directories(machine_.Directory() + "/run2");
  disk.Fill();
  Switch({"-ir"});
  EXPECT_FALSE(Installed());
  disk.Empty();
  e2e::ProgramRun run = Switch({"-ir"});
  EXPECT_TRUE(Has(run.log, Line(" installed"))) << run.log;
  EXPECT_TRUE(Installed());
  Switch({"-xu"});
}

TEST_F(InstallSwitchTest, SwitchesThatNeedTheServiceSayItIsNotInstalled) {
  for (const char* option : {"-u", "-xu", "-x", "-r", "-XU", "-R"}) {
    SCOPED_TRACE(option);
    e2e::ProgramRun run = Switch({option});
    EXPECT_TRUE(Has(run.log, Line(" is not installed")));
  }
  EXPECT_FALSE(Installed());
}

TEST_F(InstallSwitchTest, ArgumentWithMoreThanASwitchRunsTheProgramAsAService) {
  for (const char* option : {"-ix", "-i-", "i", "--i", "-xuirx", "-r "}) {
    SCOPED_TRACE(option);
    e2e::ProgramRun run = Switch({option});
    EXPECT_TRUE(Has(run.log, std::string("Cmd args :") + option));
    EXPECT_TRUE(Has(run.log, "StartServiceCtrlDispatcher failed. Error:1063"));
    EXPECT_FALSE(Has(run.log, kService));
  }
  EXPECT_FALSE(Installed());
}

TEST_F(InstallSwitchTest, StartStopAndRemoveWithTheSwitches) {
  Switch({"-i"});
  e2e::ProgramRun run = Switch({"-R"});
  EXPECT_TRUE(Has(run.log, "Service start pending."));
  EXPECT_TRUE(Has(run.log, "StartService SUCCESS."));
  EXPECT_TRUE(Has(run.log, Line(" is started")));
  EXPECT_EQ(machine::kServiceRunning, machine_->QueryService(e2e::kServiceName).currentState);
  ExpectServing();
  EXPECT_TRUE(RuleExists());

  run = Switch({"-ir"});
  EXPECT_TRUE(Has(run.log, Line(" is installed")));
  EXPECT_TRUE(Has(run.log, "StartService failed. error code:1056"));
  EXPECT_TRUE(Has(run.log, Line(" failed to run. Error:1056")));

  run = Switch({"-x"});
  EXPECT_TRUE(Has(run.log, Line(" is stopped")));
  EXPECT_EQ(machine::kServiceStopped, machine_->QueryService(e2e::kServiceName).currentState);
  EXPECT_FALSE(e2e::Accepts(e2e::kCommandPort));

  // Already stopped: still stopped, then removed with its firewall entry.
  run = Switch({"-xu"});
  EXPECT_TRUE(Has(run.log, Line(" is stopped")));
  EXPECT_TRUE(Has(run.log, Line(" is uninstalled")));
  // Two seconds between the steps; the bound leaves room for the removal itself.
  const int64_t paused = test_support::MsBetween(run.log, Line(" is stopped"), Line(" is uninstalled"));
  EXPECT_GE(paused, 1999);
  EXPECT_LT(paused, 2500);
  EXPECT_TRUE(Has(run.output, "Screen Mirroring app"));
  EXPECT_FALSE(Installed());
  EXPECT_FALSE(RuleExists());
}

TEST_F(InstallSwitchTest, UninstallOfARunningServiceRemovesItOnceItStops) {
  e2e::ProgramRun run = Switch({"-ir"});
  EXPECT_TRUE(Has(run.log, Line(" installed")));
  EXPECT_TRUE(Has(run.log, Line(" is started")));
  EXPECT_TRUE(RuleExists());

  run = Switch({"-u"});
  EXPECT_TRUE(Has(run.log, Line(" is uninstalled")));
  EXPECT_FALSE(RuleExists());
  EXPECT_TRUE(Config().markedForDelete);
  ExpectServing();

  e2e::ServiceHarness(machine_).Stop();
  EXPECT_FALSE(Installed());
}

TEST_F(InstallSwitchTest, ReinstallAndRunInstallsWhatIsMissingAndReplacesWhatRuns) {
  e2e::ProgramRun run = Switch({"-xuir"});
  EXPECT_FALSE(Has(run.log, Line(" is stopped")));
  EXPECT_TRUE(Has(run.log, Line(" installed")));
  EXPECT_TRUE(Has(run.log, Line(" is started")));
  uint32_t first = machine_->QueryService(e2e::kServiceName).processId;

  run = Switch({"-XUIR"});
  for (const char* suffix : {" is stopped", " is uninstalled", " installed", " is started"}) {
    EXPECT_TRUE(Has(run.log, Line(suffix))) << suffix;
  }
  machine::ServiceStatus status = machine_->QueryService(e2e::kServiceName);
  EXPECT_EQ(machine::kServiceRunning, status.currentState);
  EXPECT_NE(first, status.processId);
  EXPECT_FALSE(Config().markedForDelete);
  ExpectServing();
}

TEST_F(InstallSwitchTest, StopThatIsUnderWayIsAwaitedWithoutAnotherControl) {
  InstallFakeService(0, 2000);
  StartAndBeginStop();
  e2e::ProgramRun run = Switch({"-x"});
  EXPECT_TRUE(Has(run.log, Line(" is stopped")));
  EXPECT_EQ(machine::kServiceStopped, machine_->QueryService(e2e::kServiceName).currentState);
  EXPECT_EQ(1u, StopControlsSeen());
}

TEST_F(InstallSwitchTest, StopStillPendingAfterTenSecondsRemovesAndInstallsNothing) {
  InstallFakeService(0, 15000);
  StartAndBeginStop();
  std::string fakePath = Config().binaryPath;
  // Both switches wait out the same pending stop.
  e2e::ProgramRun removal, reinstall;
  std::thread second([&] { reinstall = Switch({"-xuir"}); });
  removal = Switch({"-xu"});
  second.join();
  for (const e2e::ProgramRun* r : {&removal, &reinstall}) {
    EXPECT_TRUE(Has(r->log, Line(" failed to stop. Error:")));
    // Given up at the first poll past ten seconds; the bound leaves room for the polls.
    const int64_t waited = test_support::MsBetween(r->log, "Cmd args :", Line(" failed to stop. Error:"));
    EXPECT_GE(waited, 10000);
    EXPECT_LT(waited, 11900);
    EXPECT_FALSE(Has(r->log, Line(" is uninstalled")));
    EXPECT_FALSE(Has(r->log, Line(" installed")));
    EXPECT_FALSE(Has(r->log, "Service start pending."));
  }
  EXPECT_TRUE(Installed());
  EXPECT_EQ(fakePath, Config().binaryPath);
  EXPECT_FALSE(Config().markedForDelete);
  EXPECT_EQ(1u, StopControlsSeen());
}

TEST_F(InstallSwitchTest, StartThatStaysPendingPastOnePollFails) {
  InstallFakeService(3000, 0);
  e2e::ProgramRun run = Switch({"-r"});
  EXPECT_TRUE(Has(run.log, "Service start pending."));
  EXPECT_TRUE(Has(run.log, "StartService failed. Current State:2, exit code:0, Service Specific "
                           "Exit Code:0, Check Point:0, Wait Hint:0"));
  EXPECT_TRUE(Has(run.log, Line(" failed to run. Error:")));
}

TEST_F(InstallSwitchTest, ExecutablePathLongerThanTheBinaryPathBufferIsNotInstalled) {
  // The quoted path and its terminator must fit 260 characters: 257 do, 258 do not.
  auto copyWithPathLength = [&](size_t length, const std::string& folder) {
    std::string base = machine_.Directory() + "/" + folder + "/";
    std::string tail = "/HalvetorService.exe";
    size_t zLength = machine::PathMap::ToZ(base + tail).size();
    std::string dir = base + std::string(length - zLength, 'd');
    std::filesystem::create_directories(dir);
    std::string exe = dir + tail;
    std::filesystem::copy_file(e2e::BinaryPath("HalvetorService.exe"), exe);
    EXPECT_EQ(length, machine::PathMap::ToZ(exe).size());
    return exe;
  };
  e2e::ProgramRun run = Switch({"-i"}, copyWithPathLength(258, "long"));
  EXPECT_TRUE(Has(run.log, Line(" failed to install. Error:206")));
  EXPECT_FALSE(Installed());

  std::string fits = copyWithPathLength(257, "fits");
  run = Switch({"-i"}, fits);
  EXPECT_TRUE(Has(run.log, Line(" installed")));
  EXPECT_EQ("\"" + machine::PathMap::ToZ(fits) + "\"", Config().binaryPath);
}

}  // namespace
