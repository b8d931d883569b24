// The installation switches: install, remove, start and stop the service from the command line.
#include <talk_base/Logging.h>

#include <cstdio>
#include <string>

#include "QvWin32Service.h"
#include "WideText.h"

namespace {

// The pause between a stop and a removal, and before an install.
const DWORD kSwitchPauseMs = 2000;
// Counted from the start of StopService, so opening the handles counts against the limit too.
const DWORD kStopLimitMs = 10000;
const DWORD kStopPollMs = 1000;
// A start poll waits a tenth of the wait hint, clamped to these bounds: a hint of 30000 gives 3000
// ms, and a hint of 5000 gives 500, raised to 1000.
const DWORD kMinStartPollMs = 1000;
const DWORD kMaxStartPollMs = 10000;
const DWORD kModulePathChars = 520;
// The quoted module path, including its terminator, must fit in this many characters.
const size_t kBinaryPathChars = 260;

// Closes a control manager handle without disturbing the last error of the failed step.
class ScopedServiceHandle {
 public:
  explicit ScopedServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  // The last error is restored after closing, so LogSwitchStep reports the error of the failed
  // call and not that of CloseServiceHandle.
  ~ScopedServiceHandle() {
    if (handle_) {
      DWORD error = GetLastError();
      CloseServiceHandle(handle_);
      SetLastError(error);
    }
  }
  ScopedServiceHandle(const ScopedServiceHandle&) = delete;
  ScopedServiceHandle& operator=(const ScopedServiceHandle&) = delete;

  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// Asks for full access; without enough rights it returns null, and the callers then fail or report
// the installation as unknown.
SC_HANDLE OpenLocalManager() {
  return OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
}

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(status),
                              sizeof(*status), &needed) != FALSE;
}

// Polls until the service has stopped; false after a failed query or past the limit.
bool AwaitStopped(SC_HANDLE service, DWORD startTick) {
  SERVICE_STATUS_PROCESS status = {};
  for (;;) {
    Sleep(kStopPollMs);
    // Sleeping before the first query means at least one poll interval passes before the first
    // check.
    if (!QueryStatus(service, &status)) {
      return false;
    }
    if (status.dwCurrentState == SERVICE_STOPPED) {
      return true;
    }
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps.
    if (GetTickCount() - startTick > kStopLimitMs) {
      return false;
    }
  }
}

}  // namespace

// Only argv[1] is read, compared case-insensitively with whole switches. It returns true when a
// switch matched and its work ran, and false for no argument or an unknown one.
bool QvWin32Service::ParseStandardArgs(int argc, wchar_t* argv[]) {
  LOG(LS_INFO) << "Cmd args :" << (argc > 1 ? ToAnsi(argv[1]) : std::string("none"));
  if (argc <= 1) {
    return false;
  }
  const wchar_t* arg = argv[1];
  if (EqualsIgnoringCase(arg, L"-i")) {
    InstallSwitch();
  } else if (EqualsIgnoringCase(arg, L"-u")) {
    UninstallSwitch();
  } else if (EqualsIgnoringCase(arg, L"-xu")) {
    StopAndUninstallSwitch();
  } else if (EqualsIgnoringCase(arg, L"-x")) {
    StopSwitch();
  } else if (EqualsIgnoringCase(arg, L"-r")) {
    RunSwitch();
  } else if (EqualsIgnoringCase(arg, L"-ir")) {
    InstallAndRunSwitch();
  } else if (EqualsIgnoringCase(arg, L"-xuir")) {
    ReinstallAndRunSwitch();
  } else {
    return false;
  }
  return true;
}

std::string QvWin32Service::NarrowServiceName() { return ToAnsi(serviceName_); }

void QvWin32Service::LogSwitchOutcome(const char* suffix) {
  LOG(LS_INFO) << "Service, " << NarrowServiceName() << suffix;
}

// Returns done unchanged, so callers can chain the next step on it.
bool QvWin32Service::LogSwitchStep(bool done, const char* doneSuffix, const char* failedSuffix) {
  if (done) {
    LogSwitchOutcome(doneSuffix);
  } else {
    // The failed step's error, taken before anything else can change it.
    DWORD error = GetLastError();
    LOG(LS_ERROR) << "Service, " << NarrowServiceName() << failedSuffix << error;
  }
  return done;
}

bool QvWin32Service::InstallStep() {
  return LogSwitchStep(Install(), " installed", " failed to install. Error:");
}

bool QvWin32Service::StopStep() {
  return LogSwitchStep(StopService(), " is stopped", " failed to stop. Error:");
}

bool QvWin32Service::RunStep() {
  return LogSwitchStep(RunService(), " is started", " failed to run. Error:");
}

// The firewall entry is removed only after the service itself has been removed.
void QvWin32Service::UninstallStep() {
  if (LogSwitchStep(Uninstall(), " is uninstalled", " failed to uninstall. Error:")) {
    RemoveFirewallEntry();
  }
}

// An unknown state is logged, and its error is kept as the service's exit code under statusLock_.
QvWin32Service::Installation QvWin32Service::LookUpForSwitch() {
  Installation installation = LookUpInstallation();
  if (installation == Installation::kUnknown) {
    DWORD error = GetLastError();
    LOG(LS_ERROR) << "Service, " << NarrowServiceName() << " could not be looked up. Error:" << error;
    talk_base::CritScope lock(&statusLock_);
    status_.dwWin32ExitCode = error;
  }
  return installation;
}

// An installed service is only reported; an unknown state has already been logged, so nothing more
// is done.
void QvWin32Service::InstallSwitch() {
  Installation installation = LookUpForSwitch();
  if (installation == Installation::kInstalled) {
    LogSwitchOutcome(" is installed");
  } else if (installation == Installation::kNotInstalled) {
    InstallStep();
  }
}

// True only when installed; an unknown state has been logged by the lookup.
bool QvWin32Service::RequireInstalled() {
  Installation installation = LookUpForSwitch();
  if (installation == Installation::kNotInstalled) {
    LogSwitchOutcome(" is not installed");
  }
  return installation == Installation::kInstalled;
}

void QvWin32Service::UninstallSwitch() {
  if (RequireInstalled()) {
    UninstallStep();
  }
}

// Removal runs only after a successful stop and a two-second pause.
void QvWin32Service::StopAndUninstallSwitch() {
  if (RequireInstalled() && StopStep()) {
    Sleep(kSwitchPauseMs);
    UninstallStep();
  }
}

void QvWin32Service::StopSwitch() {
  if (RequireInstalled()) {
    StopStep();
  }
}

void QvWin32Service::RunSwitch() {
  if (RequireInstalled()) {
    RunStep();
  }
}

// Starts the service only when it is already installed or the install has just succeeded.
void QvWin32Service::InstallAndRunSwitch() {
  Installation installation = LookUpForSwitch();
  if (installation == Installation::kUnknown) {
    return;
  }
  if (installation == Installation::kInstalled) {
    LogSwitchOutcome(" is installed");
  } else {
    Sleep(kSwitchPauseMs);
    if (!InstallStep()) {
      return;
    }
  }
  RunStep();
}

// A failed stop ends the switch with the service untouched. InstallAndRunSwitch then looks up the
// state again, so it sees what the removal left.
void QvWin32Service::ReinstallAndRunSwitch() {
  Installation installation = LookUpForSwitch();
  if (installation == Installation::kUnknown) {
    return;
  }
  if (installation == Installation::kInstalled) {
    if (!StopStep()) {
      return;
    }
    Sleep(kSwitchPauseMs);
    // A removal that fails leaves the service installed: the next step then only starts it.
    UninstallStep();
  }
  InstallAndRunSwitch();
}

// Three states: installed, definitely absent, or unknown when the manager cannot be opened or the
// open fails for any other reason.
QvWin32Service::Installation QvWin32Service::LookUpInstallation() {
  ScopedServiceHandle manager(OpenLocalManager());
  if (!manager) {
    return Installation::kUnknown;
  }
  ScopedServiceHandle service(OpenServiceW(manager.get(), serviceName_, SERVICE_QUERY_CONFIG));
  if (service) {
    return Installation::kInstalled;
  }
  // Only this error says the service is not there; a damaged registry (1009), a denied access
  // and the like leave it unknown.
  return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? Installation::kNotInstalled
                                                        : Installation::kUnknown;
}

bool QvWin32Service::IsInstalled() { return LookUpInstallation() == Installation::kInstalled; }

// Registers the running executable, quoted, as an auto-start service in its own process. A failure
// to set the description is printed but does not fail the install.
bool QvWin32Service::Install() {
  ScopedServiceHandle manager(OpenLocalManager());
  if (!manager) {
    return false;
  }
  WCHAR modulePath[kModulePathChars] = {};
  DWORD length = GetModuleFileNameW(nullptr, modulePath, kModulePathChars);
  // A return equal to the buffer size means the path was cut short.
  if (length == 0 || length >= kModulePathChars) {
    return false;
  }
  // The quoted path must fit the binary path buffer with its terminator.
  if (length + 3 > kBinaryPathChars) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  WCHAR binaryPath[kBinaryPathChars] = {};
  // Quoted so that a path with spaces is read as a single program name. A 257-character path needs
  // 257 + 2 + 1 = 260 characters and fits; a 258-character path is refused above.
  std::wstring quoted = L"\"" + std::wstring(modulePath, length) + L"\"";
  // copy adds no terminator; the zero-filled buffer supplies it.
  quoted.copy(binaryPath, quoted.size());

  ScopedServiceHandle service(CreateServiceW(
      manager.get(), serviceName_, displayName_.c_str(), SERVICE_ALL_ACCESS,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, binaryPath, nullptr,
      nullptr, nullptr, nullptr, nullptr));
  if (!service) {
    return false;
  }
  WCHAR description[] = L"Halvetor Service";
  SERVICE_DESCRIPTIONW info = {description};
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &info)) {
    std::printf("ChangeServiceConfig2 failed\n");
  }
  return true;
}

bool QvWin32Service::Uninstall() {
  ScopedServiceHandle manager(OpenLocalManager());
  if (!manager) {
    return false;
  }
  ScopedServiceHandle service(OpenServiceW(manager.get(), serviceName_, DELETE));
  return service && DeleteService(service.get());
}

// Starts the service and polls while it is start-pending. The wait gives up once the checkpoint
// stops rising for longer than the wait hint. A final query then decides: true only when the
// service is running.
bool QvWin32Service::RunService() {
  ScopedServiceHandle manager(OpenLocalManager());
  if (!manager) {
    return false;
  }
  ScopedServiceHandle service(OpenServiceW(manager.get(), serviceName_, SERVICE_ALL_ACCESS));
  if (!service) {
    LOG(LS_ERROR) << "OpenService failed. error code:" << GetLastError();
    return false;
  }
  if (!::StartServiceW(service.get(), 0, nullptr)) {
    LOG(LS_ERROR) << "StartService failed. error code:" << GetLastError();
    return false;
  }
  LOG(LS_INFO) << "Service start pending.";

  SERVICE_STATUS_PROCESS status = {};
  if (!QueryStatus(service.get(), &status)) {
    LOG(LS_ERROR) << "QueryServiceStatusEx failed. error code:" << GetLastError();
    return false;
  }
  DWORD progressTick = GetTickCount();
  DWORD checkPoint = status.dwCheckPoint;
  while (status.dwCurrentState == SERVICE_START_PENDING) {
    DWORD wait = status.dwWaitHint / 10;
    wait = wait < kMinStartPollMs ? kMinStartPollMs : wait > kMaxStartPollMs ? kMaxStartPollMs
                                                                             : wait;
    Sleep(wait);
    if (!QueryStatus(service.get(), &status)) {
      break;
    }
    // Only a rising checkpoint counts as progress, and the wait hint is measured from the last
    // progress seen.
    if (status.dwCheckPoint > checkPoint) {
      checkPoint = status.dwCheckPoint;
      progressTick = GetTickCount();
    } else if (GetTickCount() - progressTick > status.dwWaitHint) {
      break;
    }
  }

  if (!QueryStatus(service.get(), &status)) {
    return false;
  }
  if (status.dwCurrentState == SERVICE_RUNNING) {
    LOG(LS_INFO) << "StartService SUCCESS.";
    return true;
  }
  LOG(LS_ERROR) << "StartService failed. Current State:" << status.dwCurrentState
                << ", exit code:" << status.dwWin32ExitCode
                << ", Service Specific Exit Code:" << status.dwServiceSpecificExitCode
                << ", Check Point:" << status.dwCheckPoint << ", Wait Hint:" << status.dwWaitHint;
  return false;
}

// The tick is taken before opening anything, so the stop limit covers the whole call.
bool QvWin32Service::StopService() {
  DWORD startTick = GetTickCount();
  ScopedServiceHandle manager(OpenLocalManager());
  if (!manager) {
    return false;
  }
  ScopedServiceHandle service(
      OpenServiceW(manager.get(), serviceName_, SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) {
    LOG(LS_ERROR) << "OpenService failed, with error:" << GetLastError();
    return false;
  }
  SERVICE_STATUS_PROCESS status = {};
  if (!QueryStatus(service.get(), &status)) {
    LOG(LS_ERROR) << "QueryServiceStatusEx failed, with error:" << GetLastError();
    return false;
  }
  if (status.dwCurrentState == SERVICE_STOPPED) {
    return true;
  }
  // A stop already under way is waited for, not asked again.
  if (status.dwCurrentState == SERVICE_STOP_PENDING) {
    return AwaitStopped(service.get(), startTick);
  }
  SERVICE_STATUS controlled = {};
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &controlled)) {
    LOG(LS_ERROR) << "ControlService failed, with error:" << GetLastError();
    return false;
  }
  // ControlService may report the service as already stopped; otherwise the stop is polled until
  // it finishes or the limit passes.
  return controlled.dwCurrentState == SERVICE_STOPPED || AwaitStopped(service.get(), startTick);
}
