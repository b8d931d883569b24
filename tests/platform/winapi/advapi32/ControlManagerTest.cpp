// The service control manager: the database, starting a program as a service, controls
// and their rules, the status reports, deletion of running services.
#include <windows.h>
#include <wtsapi32.h>

#include <machine/PathMap.h>
#include <machine/Registry.h>
#include <machine/ServiceStatus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ServiceHelper.h"
#include "TempMachine.h"

namespace {

using test_support::ServiceHelper;

// The service's name, and the registry key the manager keeps it under. Tests read that key
// directly to see what the manager wrote or removed.
const wchar_t kName[] = L"TestService";
const char kKey[] = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\TestService";

// SetUp opens a full-access manager. The helpers install TestService with arguments that choose
// its behaviour, and DebugSays waits for the lines TestService writes to the machine's debug
// output.
class ControlManagerTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override { CloseServiceHandle(manager_); }

  // The arguments are appended to the quoted program in the image path, and TestService reads them
  // as switches such as --controls 1 or --stay-pending.
  std::wstring Path(const std::wstring& arguments = L"") {
    return ServiceHelper::BinaryPath(ServiceHelper::BuildBinary("TestService.exe"), arguments);
  }
  // Returns null, with the last error set, when the create fails; several tests rely on that.
  SC_HANDLE Install(const std::wstring& arguments = L"", DWORD access = SERVICE_ALL_ACCESS) {
    return CreateServiceW(manager_, kName, L"Test Service", access, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, Path(arguments).c_str(), nullptr, nullptr,
                          nullptr, nullptr, nullptr);
  }
  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return from the function and so
  // work only in functions returning void.
  SC_HANDLE StartRunning(const std::wstring& arguments = L"") {
    SC_HANDLE service = Install(arguments);
    EXPECT_NE(service, nullptr);
    EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    EXPECT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_RUNNING, 10000));
    return service;
  }
  // Polls every 10 ms and searches the whole output so far, so a line written earlier in the same
  // test also counts. Returns false once the timeout has passed.
  bool DebugSays(const std::string& text, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (machine_->DebugOutput().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  SC_HANDLE manager_ = nullptr;
};

TEST_F(ControlManagerTest, CreateServiceWritesTheDatabaseInTheRegistry) {
  SC_HANDLE service = Install();
  ASSERT_NE(service, nullptr);
  SERVICE_DESCRIPTIONW description = {const_cast<LPWSTR>(L"Halvetor Service")};
  EXPECT_TRUE(ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description));
  CloseServiceHandle(service);

  machine::Registry registry(machine_.Directory());
  // 0x10, 3 and 1 are the values of SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START and
  // SERVICE_ERROR_NORMAL that Install passes.
  EXPECT_EQ(registry.GetDword(kKey, "Type"), 0x10u);
  EXPECT_EQ(registry.GetDword(kKey, "Start"), 3u);
  EXPECT_EQ(registry.GetDword(kKey, "ErrorControl"), 1u);
  EXPECT_EQ(registry.Get(kKey, "ImagePath")->type, static_cast<uint32_t>(machine::kRegExpandSz));
  EXPECT_EQ(registry.GetString(kKey, "DisplayName"), "Test Service");
  // Install passes no account name, so the service runs as LocalSystem.
  EXPECT_EQ(registry.GetString(kKey, "ObjectName"), "LocalSystem");
  EXPECT_EQ(registry.GetString(kKey, "Description"), "Halvetor Service");
  // Install is called with no arguments here, so the image path is only the quoted program, mapped
  // to its Windows form by PathMap::ToZ.
  std::string program = machine::PathMap::ToZ(ServiceHelper::BuildBinary("TestService.exe"));
  EXPECT_EQ(registry.GetString(kKey, "ImagePath"), "\"" + program + "\"");

  // Names match without regard to case.
  service = OpenServiceW(manager_, L"testSERVICE", SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status;
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  // A service that never ran reports itself stopped, with ERROR_SERVICE_NEVER_STARTED as its exit
  // code.
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_NEVER_STARTED));
  CloseServiceHandle(service);
}

// Each case checks that names are compared without regard to case. A clash on the key name gives
// ERROR_SERVICE_EXISTS. A display name equal to an existing display name or key name gives
// ERROR_DUPLICATE_SERVICE_NAME. A backslash or an empty name is invalid.
TEST_F(ControlManagerTest, DatabaseErrors) {
  SC_HANDLE service = Install();
  ASSERT_NE(service, nullptr);
  CloseServiceHandle(service);
  struct Case {
    const wchar_t* name;
    const wchar_t* display;
    DWORD error;
  } cases[] = {
      {L"TESTSERVICE", L"Other", ERROR_SERVICE_EXISTS},
      {L"Other", L"test service", ERROR_DUPLICATE_SERVICE_NAME},
      {L"Other", L"TestService", ERROR_DUPLICATE_SERVICE_NAME},
      {L"Bad\\Name", nullptr, ERROR_INVALID_NAME},
      {L"", nullptr, ERROR_INVALID_NAME},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(CreateServiceW(manager_, test.name, test.display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, Path().c_str(), nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), test.error);
  }
  // Boot start is only for drivers, so it is refused with an own-process type.
  EXPECT_EQ(CreateServiceW(manager_, L"Other", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_BOOT_START, SERVICE_ERROR_NORMAL, Path().c_str(), nullptr, nullptr, nullptr,
                           nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(OpenServiceW(manager_, L"Missing", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  // A remote machine is refused; its error is not checked.
  EXPECT_EQ(OpenSCManagerW(L"\\\\elsewhere", nullptr, SC_MANAGER_CONNECT), nullptr);
  // "ServicesFailed" is the standard failed-database name and gives ERROR_DATABASE_DOES_NOT_EXIST;
  // any other name gives ERROR_INVALID_NAME, as ArgumentErrorsComeInWindowsOrder shows.
  EXPECT_EQ(OpenSCManagerW(nullptr, L"ServicesFailed", SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DATABASE_DOES_NOT_EXIST));

  SC_HANDLE readOnly = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  EXPECT_EQ(CreateServiceW(readOnly, L"Other", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, Path().c_str(), nullptr, nullptr, nullptr,
                           nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(readOnly);
  EXPECT_FALSE(CloseServiceHandle(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ControlManagerTest, OutsideTheControlManagerTheDispatcherFailsWith1063) {
  std::string command = ServiceHelper::BuildBinary("TestService.exe");
  int status = std::system(command.c_str());
  // Run outside the manager, the program ends with 1066, and the exit status keeps only its low
  // byte: 1066 & 0xFF = 42.
  EXPECT_EQ(WEXITSTATUS(status), 1066 & 0xFF);
  EXPECT_TRUE(DebugSays("TestService: dispatcher failed 1063\n"));
  // The test process itself is no service, so registering a control handler fails.
  EXPECT_EQ(RegisterServiceCtrlHandlerExW(kName, [](DWORD, DWORD, LPVOID, LPVOID) -> DWORD { return 0; }, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  SERVICE_STATUS report = {};
  EXPECT_FALSE(SetServiceStatus(nullptr, &report));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ControlManagerTest, StartRunStopWithTheWholeReportSequence) {
  // "extra" reaches the program as a command-line argument, while the arguments of StartServiceW
  // go to the service main after the service name.
  SC_HANDLE service = Install(L"--stop-exit-code 0 extra");
  ASSERT_NE(service, nullptr);
  LPCWSTR arguments[] = {L"first", L"two words"};
  ASSERT_TRUE(StartServiceW(service, 2, arguments)) << GetLastError();
  // Connected: the service main runs with the service name and the start arguments.
  EXPECT_TRUE(DebugSays("TestService: main [TestService] [first] [two words]\n"));
  EXPECT_TRUE(DebugSays("TestService: argument [extra]\n"));
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_RUNNING, 10000));
  // A second start while running is refused.
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

  SERVICE_STATUS_PROCESS process;
  DWORD needed = 0;
  // 20 bytes is short of the 36 needed, so the call fails and reports the size.
  EXPECT_FALSE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&process), 20, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 36u);
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&process),
                                   sizeof process, &needed));
  EXPECT_NE(process.dwProcessId, 0u);
  // The service runs in a process of its own.
  EXPECT_NE(process.dwProcessId, GetCurrentProcessId());
  EXPECT_EQ(process.dwControlsAccepted, 0x85u);

  SERVICE_STATUS status;
  // The status is returned as of the call, which may already be stopped, so both states are
  // accepted.
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED);
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_STOPPED, 10000));
  // Control 1 is SERVICE_CONTROL_STOP, which reached the handler on the service main's thread.
  EXPECT_TRUE(DebugSays("TestService: control 1 event 0 on main\n"));
  EXPECT_TRUE(DebugSays("TestService: dispatcher returned\n"));

  // The lowercase name still finds the reports. There must be exactly four, all from the same
  // process and all from run 1.
  auto reports = machine_->ServiceReports("testservice");
  ASSERT_EQ(reports.size(), 4u);
  uint32_t states[] = {SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reports[i].status.currentState, states[i]);
    EXPECT_EQ(reports[i].status.processId, process.dwProcessId);
    EXPECT_EQ(reports[i].run, 1u);
  }
  EXPECT_EQ(reports[0].status.waitHint, 3000u);
  EXPECT_EQ(reports[1].status.controlsAccepted, 0x85u);
  EXPECT_EQ(reports[2].status.waitHint, 5000u);
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&process),
                                   sizeof process, &needed));
  // Once stopped, no process is left, and the exit code is the one set by --stop-exit-code 0.
  EXPECT_EQ(process.dwProcessId, 0u);
  EXPECT_EQ(process.dwWin32ExitCode, 0u);
  CloseServiceHandle(service);
}

TEST_F(ControlManagerTest, ControlRulesFollowStateAcceptanceAndRights) {
  // --controls 1 sets the accepted mask to 1, so stop is the only control accepted.
  SC_HANDLE service = Install(L"--controls 1");
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status = {};
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  // Even on failure the status is filled in, here with the stopped state.
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));

  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_RUNNING, 10000));
  struct Case {
    DWORD control;
    DWORD error;
  } cases[] = {
      {SERVICE_CONTROL_PAUSE, ERROR_INVALID_SERVICE_CONTROL},     // not accepted
      {SERVICE_CONTROL_SHUTDOWN, ERROR_INVALID_PARAMETER},        // only the system sends it
      {SERVICE_CONTROL_SESSIONCHANGE, ERROR_INVALID_PARAMETER},
      {SERVICE_CONTROL_INTERROGATE, ERROR_SUCCESS},
      {200, ERROR_SUCCESS},  // user-defined
  };
  for (const Case& test : cases) {
    // Cleared so that a success that sets no error reads as ERROR_SUCCESS.
    SetLastError(0);
    EXPECT_EQ(ControlService(service, test.control, &status), test.error == ERROR_SUCCESS) << test.control;
    EXPECT_EQ(GetLastError(), test.error) << test.control;
  }
  // Interrogate (4) and the user-defined 200 reached the handler although neither is in the mask.
  EXPECT_TRUE(DebugSays("TestService: control 4 event 0 on main\n"));
  EXPECT_TRUE(DebugSays("TestService: control 200 event 0 on main\n"));

  // A query-only handle lacks both the stop and the start right.
  SC_HANDLE queryOnly = OpenServiceW(manager_, kName, SERVICE_QUERY_STATUS);
  EXPECT_FALSE(ControlService(queryOnly, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(StartServiceW(queryOnly, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(queryOnly);
  CloseServiceHandle(service);
}

TEST_F(ControlManagerTest, PendingServicesCannotBeControlled) {
  SC_HANDLE service = Install(L"--stay-pending");
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  // Waiting for the main line ensures the program is connected before the stop is sent.
  ASSERT_TRUE(DebugSays("TestService: main"));
  SERVICE_STATUS status;
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
  CloseServiceHandle(service);
}

TEST_F(ControlManagerTest, ADeletedServiceStaysUntilItStopsAndItsLastHandleCloses) {
  SC_HANDLE service = StartRunning();
  // Deletion only marks the service. A second delete and a new create with the same name both fail
  // while the mark holds.
  ASSERT_TRUE(DeleteService(service));
  EXPECT_FALSE(DeleteService(service));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_EQ(Install(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  SC_HANDLE again = OpenServiceW(manager_, kName, SERVICE_QUERY_STATUS);
  EXPECT_NE(again, nullptr);

  // Stopped, but two handles are still open: it can be opened, not created again.
  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_STOPPED, 10000));
  SC_HANDLE third = OpenServiceW(manager_, kName, SERVICE_QUERY_STATUS);
  EXPECT_NE(third, nullptr);
  CloseServiceHandle(third);
  EXPECT_EQ(Install(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  // The key stays while the handle "again" is still open.
  CloseServiceHandle(service);
  EXPECT_TRUE(machine::Registry(machine_.Directory()).KeyExists(kKey));
  // Closing the last handle of a stopped, marked service removes it and its key.
  CloseServiceHandle(again);
  EXPECT_EQ(OpenServiceW(manager_, kName, SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_FALSE(machine::Registry(machine_.Directory()).KeyExists(kKey));

  // A stopped service goes when its handle closes; the runs of a new one go on counting.
  service = Install();
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_RUNNING, 10000));
  // The run count carries on across the deletion, so the new service's first run reports 2.
  EXPECT_EQ(machine_->ServiceReports("TestService").back().run, 2u);
  EXPECT_EQ(ServiceHelper::Stop(kName), 0u);
  // A stopped service that is deleted keeps its key until its one handle closes.
  EXPECT_TRUE(DeleteService(service));
  EXPECT_TRUE(machine::Registry(machine_.Directory()).KeyExists(kKey));
  CloseServiceHandle(service);
  EXPECT_FALSE(machine::Registry(machine_.Directory()).KeyExists(kKey));
}

TEST_F(ControlManagerTest, HandlesOfAnEndedProcessNoLongerHoldADeletedService) {
  SC_HANDLE service = Install();
  ASSERT_NE(service, nullptr);
  CloseServiceHandle(service);
  // Another process opens the service and ends without closing its handle.
  std::string command = "\"" + std::filesystem::read_symlink("/proc/self/exe").string() +
                        "\" --gtest_also_run_disabled_tests --gtest_filter=ControlManagerHelper.DISABLED_OpenAndEnd" +
                        " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  service = OpenServiceW(manager_, kName, DELETE);
  ASSERT_TRUE(DeleteService(service));
  CloseServiceHandle(service);
  // The key goes as soon as this handle closes, so the ended process's open handle is not counted.
  EXPECT_FALSE(machine::Registry(machine_.Directory()).KeyExists(kKey));
}

TEST_F(ControlManagerTest, ArgumentErrorsComeInWindowsOrder) {
  // An unknown database name gives ERROR_INVALID_NAME, unlike "ServicesFailed" in DatabaseErrors.
  EXPECT_EQ(OpenSCManagerW(nullptr, L"NoSuchDatabase", SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(OpenServiceW(manager_, nullptr, SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(OpenServiceW(manager_, L"", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(CreateServiceW(manager_, nullptr, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, Path().c_str(), nullptr, nullptr, nullptr,
                           nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  DWORD needed = 0;
  BYTE room[64];
  // With room enough, the null handle is what fails.
  EXPECT_FALSE(QueryServiceStatusEx(nullptr, SC_STATUS_PROCESS_INFO, room, sizeof room, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SC_HANDLE service = Install();
  ASSERT_NE(service, nullptr);
  BYTE small[8];
  // 8 bytes is too small: the call fails, and needed is set to the full structure size.
  EXPECT_FALSE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, small, sizeof small, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, sizeof(SERVICE_STATUS_PROCESS));
  CloseServiceHandle(service);
}

TEST_F(ControlManagerTest, SetServiceStatusRefusesWhatWindowsRefuses) {
  // --bad-reports makes TestService send five reports that must each fail with error 13, then a
  // pending report whose check point must be accepted.
  SC_HANDLE service = Install(L"--bad-reports");
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_RUNNING, 10000));
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(DebugSays("TestService: bad report " + std::to_string(i) + " error 13\n")) << "report " << i;
  EXPECT_TRUE(DebugSays("TestService: pending check point accepted\n"));
  EXPECT_EQ(ServiceHelper::Stop(kName), 0u);
  CloseServiceHandle(service);
}

TEST_F(ControlManagerTest, TheDispatcherReturnsOnceTheServiceReportsItStopped) {
  SC_HANDLE service = Install(L"--main-stops");
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_RUNNING, 10000));
  EXPECT_EQ(ServiceHelper::Stop(kName), 0u);
  ASSERT_TRUE(DebugSays("TestService: dispatcher returned\n"));
  // The program ended while the service main was still taking its last steps.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(machine_->DebugOutput().find("main done"), std::string::npos);
  CloseServiceHandle(service);
}

TEST_F(ControlManagerTest, AProcessThatIsNotElevatedMayOnlyQuery) {
  SC_HANDLE service = Install();
  ASSERT_NE(service, nullptr);
  CloseServiceHandle(service);
  ::setenv("HALVETOR_ELEVATED", "0", 1);
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // GENERIC_READ on the manager is still granted.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_READ);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(OpenServiceW(manager, kName, SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenServiceW(manager, kName, DELETE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SC_HANDLE query = OpenServiceW(manager, kName, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
  EXPECT_NE(query, nullptr);
  // MAXIMUM_ALLOWED gives what a user may have, which does not include starting.
  SC_HANDLE most = OpenServiceW(manager, kName, MAXIMUM_ALLOWED);
  ASSERT_NE(most, nullptr);
  EXPECT_FALSE(StartServiceW(most, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ::unsetenv("HALVETOR_ELEVATED");
  CloseServiceHandle(most);
  CloseServiceHandle(query);
  CloseServiceHandle(manager);
}

// Run by the test above in a process of its own.
TEST(ControlManagerHelper, DISABLED_OpenAndEnd) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(OpenServiceW(manager, kName, SERVICE_QUERY_STATUS), nullptr);
  // std::_Exit ends the process without destructors or gtest's own teardown, so the handle is
  // never closed.
  std::_Exit(0);  // ends with the handle still open
}

TEST_F(ControlManagerTest, AnUnquotedBinaryPathWithBlanksIsTriedAtEachBlank) {
  // The program is copied to C:\Program Files\Test Dir. Of the prefixes tried at each blank,
  // "C:\Program", "C:\Program Files\Test" and "C:\Program Files\Test Dir\TestService", only the
  // last names a file once ".exe" is appended.
  std::filesystem::create_directories(machine_.DriveC() + "/Program Files/Test Dir");
  std::filesystem::copy_file(ServiceHelper::BuildBinary("TestService.exe"),
                             machine_.DriveC() + "/Program Files/Test Dir/TestService.exe");
  SC_HANDLE service = CreateServiceW(manager_, kName, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     L"C:\\Program Files\\Test Dir\\TestService --controls 1 \"a b\"", nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  // The rest of the path becomes arguments, and the quoted "a b" stays one argument.
  EXPECT_TRUE(DebugSays("TestService: argument [a b]\n"));
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_RUNNING, 10000));
  EXPECT_EQ(ServiceHelper::Query(kName).dwControlsAccepted, 1u);
  EXPECT_EQ(ServiceHelper::Stop(kName), 0u);
  CloseServiceHandle(service);
}

TEST_F(ControlManagerTest, AProgramThatNeverConnectsFailsTheStartWith1053) {
  // A start timeout of 500 keeps each failed start far below the 5-second bound checked below.
  machine_->SetServiceStartTimeout(500);
  // One program never calls the dispatcher and the other exits at once; neither ever connects.
  for (const wchar_t* arguments : {L"--no-dispatcher", L"--exit-at-once"}) {
    SC_HANDLE service = Install(arguments);
    ASSERT_NE(service, nullptr);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    SERVICE_STATUS status;
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    // Deleting and closing the stopped service removes it, so the next pass can install the same
    // name.
    DeleteService(service);
    CloseServiceHandle(service);
  }
}

TEST_F(ControlManagerTest, StartFailuresOfTheDatabase) {
  SC_HANDLE missing = CreateServiceW(manager_, L"Missing", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, L"C:\\nowhere\\x.exe", nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(StartServiceW(missing, 0, nullptr));
  // The program file does not exist, so the start fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  CloseServiceHandle(missing);
  SC_HANDLE disabled = CreateServiceW(manager_, L"Disabled", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                      SERVICE_DISABLED, SERVICE_ERROR_NORMAL, Path().c_str(), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  EXPECT_FALSE(StartServiceW(disabled, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
  CloseServiceHandle(disabled);
}

TEST_F(ControlManagerTest, AServiceWhoseProcessEndsIsStoppedWithProcessAborted) {
  SC_HANDLE service = StartRunning(L"--crash-on-stop");
  SERVICE_STATUS status;
  // Its result is not checked; only the state reached afterwards is.
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_STOPPED, 10000));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
  // It can start again.
  EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  EXPECT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_RUNNING, 10000));
  // The service starts again after the abort, as run 2.
  EXPECT_EQ(machine_->ServiceReports("TestService").back().run, 2u);
  CloseServiceHandle(service);
}

TEST_F(ControlManagerTest, AServiceMainThatNeverRegistersEndsTheDispatcher) {
  // --no-register: the service main never registers a handler. The dispatcher still returns and
  // the service ends stopped.
  SC_HANDLE service = Install(L"--no-register");
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  EXPECT_TRUE(DebugSays("TestService: dispatcher returned\n"));
  EXPECT_TRUE(machine_->WaitForServiceState("TestService", SERVICE_STOPPED, 10000));
  CloseServiceHandle(service);
}

TEST_F(ControlManagerTest, SystemControlsReachTheServicesThatAcceptThem) {
  SC_HANDLE service = StartRunning();
  // A service started without --controls receives the shutdown control, 5.
  machine_->Shutdown();
  EXPECT_TRUE(DebugSays("TestService: control 5 event 0 on main\n"));
  machine_->Logon(1, "Alice");
  // Log on and log off of session 1 arrive as control 14, SERVICE_CONTROL_SESSIONCHANGE, with
  // event 5 and event 6, the WTS logon and logoff events. The data is an 8-byte
  // WTSSESSION_NOTIFICATION.
  EXPECT_TRUE(DebugSays("TestService: control 14 event 5 on main session 1 size 8\n"));
  machine_->Logoff(1);
  EXPECT_TRUE(DebugSays("TestService: control 14 event 6 on main session 1 size 8\n"));
  CloseServiceHandle(service);
}

TEST_F(ControlManagerTest, ServicesThatDoNotAcceptSessionChangesAreNotTold) {
  SC_HANDLE service = StartRunning(L"--controls 1");
  machine_->Logon(2, "Bob");
  // With the mask at 1, a session change sent directly is refused as not accepted, and no control
  // 14 line is ever written.
  EXPECT_EQ(machine_->SendControl("TestService", SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGON),
            static_cast<uint32_t>(ERROR_INVALID_SERVICE_CONTROL));
  EXPECT_EQ(machine_->DebugOutput().find("control 14"), std::string::npos);
  CloseServiceHandle(service);
}

}  // namespace
