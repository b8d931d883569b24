// The control program's side of the service control manager: handles to the manager and
// to services, and the calls that change or ask the machine's services.
#include <windows.h>

#include "shared/KernelObject.h"
#include "shared/TextConversion.h"

#include <machine/Elevation.h>
#include <machine/MachineDirectory.h>
#include <machine/ServiceManager.h>
#include <machine/TextCodec.h>

#include <cstring>
#include <cwchar>

namespace {

using machine::ServiceManager;

// Base of both kinds of handle this code hands out. It holds the rights already granted at open
// time. CloseServiceHandle looks handles up as this base type, so it accepts either kind.
class ServiceHandleObject : public winapi::KernelObject {
 public:
  // access is the final granted mask, taken from GrantedToCaller or, in CreateServiceW, straight
  // from ServiceRights. It is never re-checked against elevation later.
  explicit ServiceHandleObject(DWORD access) : access_(access) {}
  DWORD Access() const { return access_; }

 private:
  DWORD access_;
};

// A separate type so that LookupHandleAs<ManagerObject> turns down service handles, and
// LookupHandleAs<ServiceObject> turns down manager handles.
class ManagerObject : public ServiceHandleObject {
 public:
  using ServiceHandleObject::ServiceHandleObject;
};

// Builds a fresh ServiceManager over the current machine directory on each call. No manager state
// is kept in this file between calls.
ServiceManager TheManager() { return ServiceManager(machine::MachineDirectory::Current()); }

// The control manager counts the open handles of a service: one marked for deletion stays
// until the last of them is closed.
class ServiceObject : public ServiceHandleObject {
 public:
  // Each ServiceObject adds one open handle in the manager, and its destructor takes it away
  // again. The destructor runs only when the handle table and every call still holding the
  // shared_ptr have let go.
  ServiceObject(std::string name, DWORD access) : ServiceHandleObject(access), name_(std::move(name)) {
    TheManager().OpenHandle(name_);
  }
  ~ServiceObject() override { TheManager().CloseHandle(name_); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// Generic rights in terms of the control manager's and a service's rights.
DWORD ManagerRights(DWORD desired) {
  // Keeps the specific and standard rights asked for, and strips the generic bits and
  // MAXIMUM_ALLOWED, which are then mapped. For example, GENERIC_READ alone yields
  // STANDARD_RIGHTS_READ | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS, plus
  // SC_MANAGER_CONNECT.
  DWORD granted = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (desired & GENERIC_READ) granted |= STANDARD_RIGHTS_READ | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
  if (desired & GENERIC_WRITE) granted |= STANDARD_RIGHTS_WRITE | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
  if (desired & GENERIC_EXECUTE) granted |= STANDARD_RIGHTS_EXECUTE | SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
  if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) granted |= SC_MANAGER_ALL_ACCESS;
  // Because of this bit the result is never 0, so asking for no rights still opens the manager.
  return granted | SC_MANAGER_CONNECT;  // every open of the manager may connect
}

// Nothing is added unconditionally here, unlike ManagerRights. Asking for 0 therefore yields 0,
// which OpenServiceW reports as ERROR_ACCESS_DENIED.
DWORD ServiceRights(DWORD desired) {
  DWORD granted = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (desired & GENERIC_READ)
    granted |= STANDARD_RIGHTS_READ | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
               SERVICE_ENUMERATE_DEPENDENTS;
  if (desired & GENERIC_WRITE) granted |= STANDARD_RIGHTS_WRITE | SERVICE_CHANGE_CONFIG;
  if (desired & GENERIC_EXECUTE)
    granted |= STANDARD_RIGHTS_EXECUTE | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
               SERVICE_USER_DEFINED_CONTROL;
  if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) granted |= SERVICE_ALL_ACCESS;
  return granted;
}

// What a process without the administrators' rights is granted: to connect, list and query
// the manager, and to query and interrogate services.
constexpr DWORD kUserManagerRights =
    STANDARD_RIGHTS_READ | SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
// Besides query and interrogate, this set also lets a user enumerate dependents and send
// user-defined controls, which are control codes 128 and up in ControlService.
constexpr DWORD kUserServiceRights = STANDARD_RIGHTS_READ | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                     SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE |
                                     SERVICE_USER_DEFINED_CONTROL;

// The rights an open grants this process: what it asks for when elevated; otherwise what a
// user may have, MAXIMUM_ALLOWED giving just that and anything more refusing the open (0).
DWORD GrantedToCaller(DWORD desired, DWORD granted, DWORD userRights) {
  // Elevated callers get the mapped rights unchanged, which can still be 0 for a service open that
  // asks for nothing.
  if (machine::ProcessIsElevated()) return granted;
  // Without elevation, MAXIMUM_ALLOWED yields exactly the user set, whatever other bits come with
  // it.
  if (desired & MAXIMUM_ALLOWED) return userRights;
  // Any bit outside the user set refuses the whole open. For the manager, GENERIC_READ passes, but
  // GENERIC_WRITE brings in SC_MANAGER_CREATE_SERVICE and gives 0.
  return (granted & ~userRights) ? 0 : granted;
}

// Sets ERROR_INVALID_HANDLE for a null, unknown or service handle; callers just return on null.
// The manager handle's own rights are not checked here.
std::shared_ptr<ManagerObject> LookupManager(SC_HANDLE handle) {
  auto manager = winapi::LookupHandleAs<ManagerObject>(handle);
  if (!manager) SetLastError(ERROR_INVALID_HANDLE);
  return manager;
}

// The service behind a handle, when the handle carries the right the call needs.
std::shared_ptr<ServiceObject> LookupService(SC_HANDLE handle, DWORD right) {
  auto service = winapi::LookupHandleAs<ServiceObject>(handle);
  if (!service) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Every bit of right must be present. With right 0 only the handle is checked, which
  // QueryServiceStatus relies on.
  if ((service->Access() & right) != right) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return service;
}

// Lets the BOOL entry points set the error and return FALSE in one expression.
BOOL Fail(uint32_t error) {
  SetLastError(error);
  return FALSE;
}

// Copies the seven fields SERVICE_STATUS has. processId and serviceFlags are left for
// QueryServiceStatusEx.
void Fill(const machine::ServiceStatus& from, LPSERVICE_STATUS to) {
  to->dwServiceType = from.serviceType;
  to->dwCurrentState = from.currentState;
  to->dwControlsAccepted = from.controlsAccepted;
  to->dwWin32ExitCode = from.win32ExitCode;
  to->dwServiceSpecificExitCode = from.serviceSpecificExitCode;
  to->dwCheckPoint = from.checkPoint;
  to->dwWaitHint = from.waitHint;
}

// Walks a list of strings, each ending in a null, with one more null after the last. A null
// pointer or an empty first string gives an empty list; L"a\0bc\0\0" gives {"a", "bc"}.
std::vector<std::string> MultiStringToList(LPCWSTR text) {
  std::vector<std::string> items;
  while (text && *text) {
    items.push_back(winapi::ToUtf8(text));
    text += std::wcslen(text) + 1;
  }
  return items;
}

// The interactive flag is stripped before the base type is matched. It is allowed only with the
// two Win32 process types, so SERVICE_KERNEL_DRIVER | SERVICE_INTERACTIVE_PROCESS is refused.
bool ValidServiceType(DWORD type) {
  DWORD base = type & ~SERVICE_INTERACTIVE_PROCESS;
  bool win32 = base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
  bool driver = base == SERVICE_KERNEL_DRIVER || base == SERVICE_FILE_SYSTEM_DRIVER;
  return win32 || (driver && !(type & SERVICE_INTERACTIVE_PROCESS));
}

}  // namespace

// Checks run in this order: machine name, then database name, then rights. A null or empty machine
// name means the local machine.
SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  if (lpMachineName && *lpMachineName) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);  // only the local machine is reachable
    return nullptr;
  }
  // A null database name opens the active database, the same as naming it.
  if (lpDatabaseName && std::wcscmp(lpDatabaseName, SERVICES_ACTIVE_DATABASEW) != 0) {
    // The failed-services database is known but never there; any other name is not one.
    bool failed = std::wcscmp(lpDatabaseName, SERVICES_FAILED_DATABASEW) == 0;
    SetLastError(failed ? ERROR_DATABASE_DOES_NOT_EXIST : ERROR_INVALID_NAME);
    return nullptr;
  }
  // ManagerRights always includes SC_MANAGER_CONNECT, which is in the user set. So asking for 0
  // gets a connect-only handle even without elevation.
  DWORD granted = GrantedToCaller(dwDesiredAccess, ManagerRights(dwDesiredAccess), kUserManagerRights);
  if (!granted) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return static_cast<SC_HANDLE>(winapi::InsertHandle(std::make_shared<ManagerObject>(granted)));
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  // Only the handle's type is checked; the manager handle's granted rights do not limit opening a
  // service.
  if (!LookupManager(hSCManager)) return nullptr;
  if (!lpServiceName) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  if (!*lpServiceName) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::string stored;
  // Errors from the lookup, such as an unknown service, go to the caller unchanged. The stored
  // value Find fills in, not the caller's text, becomes the handle's name for every later call.
  uint32_t found = TheManager().Find(winapi::ToUtf8(lpServiceName), &stored);
  if (found != ERROR_SUCCESS) {
    SetLastError(found);
    return nullptr;
  }
  // No handle is made, and no open is counted in the manager, unless rights are granted.
  DWORD granted = GrantedToCaller(dwDesiredAccess, ServiceRights(dwDesiredAccess), kUserServiceRights);
  if (!granted) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Constructing the ServiceObject is what registers the open handle with the manager.
  return static_cast<SC_HANDLE>(winapi::InsertHandle(std::make_shared<ServiceObject>(stored, granted)));
}

SC_HANDLE WINAPI CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                                LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                                LPCWSTR lpPassword) {
  // Windows checks the handle, then the addresses, the rights, the name and the rest.
  auto manager = LookupManager(hSCManager);
  // The order of checks, and so which error wins, follows the comment above: handle, addresses,
  // rights, name, then the remaining parameters.
  if (!manager) return nullptr;
  if (!lpServiceName || !lpBinaryPathName) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  // Only an elevated open can hold SC_MANAGER_CREATE_SERVICE, because it lies outside
  // kUserManagerRights. Every caller past this point is therefore elevated.
  if (!(manager->Access() & SC_MANAGER_CREATE_SERVICE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!*lpServiceName) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  // Win32 services may not use the boot or system start types, which are the values below
  // SERVICE_AUTO_START. For example, SERVICE_WIN32_OWN_PROCESS with SERVICE_BOOT_START gives
  // ERROR_INVALID_PARAMETER.
  if (!*lpBinaryPathName || !ValidServiceType(dwServiceType) ||
      dwStartType > SERVICE_DISABLED || dwErrorControl > SERVICE_ERROR_CRITICAL ||
      ((dwServiceType & SERVICE_WIN32) && dwStartType < SERVICE_AUTO_START)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  machine::ServiceConfig config;
  config.name = winapi::ToUtf8(lpServiceName);
  config.displayName = winapi::ToUtf8(lpDisplayName);
  config.serviceType = dwServiceType;
  config.startType = dwStartType;
  config.errorControl = dwErrorControl;
  config.binaryPath = winapi::ToUtf8(lpBinaryPathName);
  config.loadOrderGroup = winapi::ToUtf8(lpLoadOrderGroup);
  config.dependencies = MultiStringToList(lpDependencies);
  config.startName = winapi::ToUtf8(lpServiceStartName);
  // Failures from the manager, such as a name already in use, are passed through, and no handle is
  // made.
  uint32_t created = TheManager().Create(config);
  if (created != ERROR_SUCCESS) {
    SetLastError(created);
    return nullptr;
  }
  // No tag is ever assigned, so a requested tag always reads 0.
  if (lpdwTagId) *lpdwTagId = 0;
  // The mapped rights are used without GrantedToCaller, which for an elevated caller would return
  // them unchanged. Asking for 0 still creates the service, but returns a handle with no rights.
  return static_cast<SC_HANDLE>(
      winapi::InsertHandle(std::make_shared<ServiceObject>(config.name, ServiceRights(dwDesiredAccess))));
}

BOOL WINAPI ChangeServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) {
  auto service = LookupService(hService, SERVICE_CHANGE_CONFIG);
  if (!service) return FALSE;
  // Only the description level is supported; every other level fails after the handle and rights
  // checks.
  if (dwInfoLevel != SERVICE_CONFIG_DESCRIPTION) return Fail(ERROR_INVALID_LEVEL);
  auto* description = static_cast<LPSERVICE_DESCRIPTIONW>(lpInfo);
  if (!description) return Fail(ERROR_INVALID_PARAMETER);
  if (!description->lpDescription) return TRUE;  // NULL leaves the description as it is
  uint32_t result = TheManager().SetDescription(service->Name(), winapi::ToUtf8(description->lpDescription));
  return result == ERROR_SUCCESS ? TRUE : Fail(result);
}

BOOL WINAPI DeleteService(SC_HANDLE hService) {
  // Unelevated handles never hold DELETE. As the ServiceObject comment notes, the manager keeps a
  // service marked for deletion until its last handle closes.
  auto service = LookupService(hService, DELETE);
  if (!service) return FALSE;
  uint32_t result = TheManager().Delete(service->Name());
  return result == ERROR_SUCCESS ? TRUE : Fail(result);
}

BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) {
  auto service = LookupService(hService, SERVICE_START);
  if (!service) return FALSE;
  std::vector<std::string> arguments;
  // A null argument array passes no arguments, whatever count is given.
  for (DWORD i = 0; lpServiceArgVectors && i < dwNumServiceArgs; ++i)
    arguments.push_back(winapi::ToUtf8(lpServiceArgVectors[i]));
  uint32_t result = TheManager().Start(service->Name(), arguments);
  return result == ERROR_SUCCESS ? TRUE : Fail(result);
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  // Picks the handle right the control needs: stop (1) needs SERVICE_STOP, and interrogate (4)
  // needs SERVICE_INTERROGATE. Codes 128 and up, for example 200, need
  // SERVICE_USER_DEFINED_CONTROL. Everything else below 128, such as pause (2) or continue (3),
  // needs SERVICE_PAUSE_CONTINUE.
  DWORD right = dwControl == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                : dwControl == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                : dwControl >= 128                         ? SERVICE_USER_DEFINED_CONTROL
                                                           : SERVICE_PAUSE_CONTINUE;
  auto service = LookupService(hService, right);
  if (!service) return FALSE;
  // The status pointer is checked only after the handle and its rights.
  if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER);
  machine::ServiceStatus status;
  // The manager writes its view of the service's state into status, whatever the outcome. Only the
  // cases below copy it out.
  uint32_t result =
      TheManager().Control(service->Name(), dwControl, 0, {}, ServiceManager::kProgram, &status);
  // The record is filled for success and for the errors that describe the service's state.
  if (result == ERROR_SUCCESS || result == ERROR_INVALID_SERVICE_CONTROL ||
      result == ERROR_SERVICE_CANNOT_ACCEPT_CTRL || result == ERROR_SERVICE_NOT_ACTIVE)
    Fill(status, lpServiceStatus);
  // For the three state-describing errors, the caller gets both a filled record and FALSE with the
  // error set.
  return result == ERROR_SUCCESS ? TRUE : Fail(result);
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  // The address is checked before the handle's rights.
  if (!LookupService(hService, 0)) return FALSE;
  // A null record is reported only once the handle is known valid, and before its rights are
  // looked at.
  if (!lpServiceStatus) return Fail(ERROR_INVALID_ADDRESS);
  // The second lookup repeats the handle check and now also requires SERVICE_QUERY_STATUS.
  auto service = LookupService(hService, SERVICE_QUERY_STATUS);
  if (!service) return FALSE;
  machine::ServiceStatus status;
  uint32_t result = TheManager().Query(service->Name(), &status);
  if (result != ERROR_SUCCESS) return Fail(result);
  Fill(status, lpServiceStatus);
  return TRUE;
}

// Only SC_STATUS_PROCESS_INFO is supported, and the reply is always exactly one
// SERVICE_STATUS_PROCESS.
BOOL WINAPI QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                                 LPDWORD pcbBytesNeeded) {
  // The level and the buffer are checked before the handle.
  if (InfoLevel != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_LEVEL);
  if (!pcbBytesNeeded) return Fail(ERROR_INVALID_ADDRESS);
  *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  // The required size is stored before this check, so a caller passing a null or short buffer
  // learns sizeof(SERVICE_STATUS_PROCESS) and can retry.
  if (!lpBuffer || cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  auto service = LookupService(hService, SERVICE_QUERY_STATUS);
  if (!service) return FALSE;
  machine::ServiceStatus status;
  uint32_t result = TheManager().Query(service->Name(), &status);
  if (result != ERROR_SUCCESS) return Fail(result);
  // Goes through a SERVICE_STATUS so that Fill stays the only place the status fields are mapped.
  SERVICE_STATUS base;
  Fill(status, &base);
  SERVICE_STATUS_PROCESS record;
  record.dwServiceType = base.dwServiceType;
  record.dwCurrentState = base.dwCurrentState;
  record.dwControlsAccepted = base.dwControlsAccepted;
  record.dwWin32ExitCode = base.dwWin32ExitCode;
  record.dwServiceSpecificExitCode = base.dwServiceSpecificExitCode;
  record.dwCheckPoint = base.dwCheckPoint;
  record.dwWaitHint = base.dwWaitHint;
  // A stopped service reports process id 0, whatever id was last recorded.
  record.dwProcessId = status.currentState == SERVICE_STOPPED ? 0 : status.processId;
  record.dwServiceFlags = status.serviceFlags;
  // Copies into the caller's byte buffer with memcpy, so the buffer need not be aligned for the
  // record type.
  std::memcpy(lpBuffer, &record, sizeof record);
  return TRUE;
}

// Accepts either kind of handle. Removing it from the table drops the table's reference; for a
// service, the open count falls once the last holder lets go.
BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) {
  if (!winapi::LookupHandleAs<ServiceHandleObject>(hSCObject)) return Fail(ERROR_INVALID_HANDLE);
  winapi::RemoveHandle(hSCObject);
  return TRUE;
}
