// The service process's side of the control manager: the dispatcher that the control
// manager's start connects to, the control handlers it calls on the dispatcher's thread,
// and the status reports.
#include <windows.h>
#include <wtsapi32.h>

#include "shared/TextConversion.h"

#include <machine/ControlServer.h>
#include <machine/MachineDirectory.h>
#include <machine/ServiceManager.h>
#include <machine/TextCodec.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using machine::ServiceManager;

// State for the one service this process runs. tableName is the start-table entry's name, which
// may be empty, and name is how the control manager knows it. RegisterServiceCtrlHandlerExW
// matches either one.
struct DispatchedService {
  std::wstring tableName;
  std::string name;  // as the control manager knows it
  LPSERVICE_MAIN_FUNCTIONW main = nullptr;
  std::vector<std::wstring> arguments;
  // Holds pointers into arguments, ending with nullptr. arguments must not change once argv is
  // built, or these pointers would dangle.
  std::vector<LPWSTR> argv;

  std::mutex lock;  // guards the handler fields
  LPHANDLER_FUNCTION_EX handlerEx = nullptr;
  LPVOID context = nullptr;
  bool registered = false;

  // Set by SetServiceStatus on a STOPPED report and read by AllDone without taking the lock.
  std::atomic<bool> stopped{false};
  // Written under lock, so AllDone reads it together with registered as one consistent pair.
  std::atomic<bool> mainReturned{false};
};

// Process-wide dispatcher state; started lets StartServiceCtrlDispatcherW run only once per
// process.
struct Dispatcher {
  std::mutex lock;
  bool started = false;
  std::vector<std::shared_ptr<DispatchedService>> services;  // never shrinks: handles point here
  // The read and write ends of the wake pipe. Both are -1 until StartServiceCtrlDispatcherW
  // creates the pipe non-blocking, and until then Wake does nothing.
  int wake[2] = {-1, -1};
};

// Allocated once and never destroyed, so detached service threads can still reach it after the
// dispatcher returns and during exit.
Dispatcher& TheDispatcher() {
  static Dispatcher* dispatcher = new Dispatcher;
  return *dispatcher;
}

// A status handle is the address of its DispatchedService. It is accepted only if it matches a
// listed service, so a stray value gives null instead of being dereferenced. Because the list
// never shrinks, a handle stays valid.
std::shared_ptr<DispatchedService> FindByHandle(SERVICE_STATUS_HANDLE handle) {
  Dispatcher& dispatcher = TheDispatcher();
  std::lock_guard<std::mutex> hold(dispatcher.lock);
  for (auto& service : dispatcher.services)
    if (reinterpret_cast<SERVICE_STATUS_HANDLE>(service.get()) == handle) return service;
  return nullptr;
}

void Wake() {
  Dispatcher& dispatcher = TheDispatcher();
  // A full pipe holds a wake-up already.
  if (dispatcher.wake[1] >= 0 && ::write(dispatcher.wake[1], "w", 1) < 0) return;
}

// The dispatcher is done once every service has stopped; a service main that returned
// without ever registering a handler can never report and counts as done.
bool AllDone(const std::vector<std::shared_ptr<DispatchedService>>& services) {
  for (auto& service : services) {
    if (service->stopped) continue;
    std::lock_guard<std::mutex> hold(service->lock);
    // A service that registered a handler but has not reported STOPPED keeps the loop running,
    // even after its main has returned.
    if (!(service->mainReturned && !service->registered)) return false;
  }
  return true;
}

// The handler and context are read under the service lock and called after it is released. A
// handler that calls RegisterServiceCtrlHandlerExW, which takes the dispatcher lock and then this
// one, would otherwise deadlock.
DWORD Deliver(DispatchedService& service, const machine::ControlRequest& request) {
  LPHANDLER_FUNCTION_EX handlerEx;
  LPVOID context;
  {
    std::lock_guard<std::mutex> hold(service.lock);
    handlerEx = service.handlerEx;
    context = service.context;
  }
  // A control that arrives before any handler is registered is answered with
  // ERROR_CALL_NOT_IMPLEMENTED.
  if (!handlerEx) return ERROR_CALL_NOT_IMPLEMENTED;
  WTSSESSION_NOTIFICATION session = {};
  LPVOID data = nullptr;
  // A local copy, so the pointer handed to the handler stays valid until the handler returns.
  std::vector<uint8_t> bytes = request.eventData;
  // A session change carrying at least 8 bytes is rebuilt as a WTSSESSION_NOTIFICATION from two
  // 32-bit values. Shorter non-empty data goes through as raw bytes, and no data passes null.
  if (request.control == SERVICE_CONTROL_SESSIONCHANGE && bytes.size() >= 8) {
    session.cbSize = machine::ControlRequest::GetU32(bytes.data());
    session.dwSessionId = machine::ControlRequest::GetU32(bytes.data() + 4);
    data = &session;
  } else if (!bytes.empty()) {
    data = bytes.data();
  }
  return handlerEx(request.control, request.eventType, data, context);
}

// Runs on the thread that called StartServiceCtrlDispatcherW, so every handler call happens there,
// one request at a time.
void RunControlLoop(machine::ControlServer& server, const std::vector<std::shared_ptr<DispatchedService>>& services) {
  Dispatcher& dispatcher = TheDispatcher();
  while (!AllDone(services)) {
    // Every change AllDone looks at writes to the wake pipe, so idle means asleep.
    pollfd waits[2] = {{server.Fd(), POLLIN, 0}, {dispatcher.wake[0], POLLIN, 0}};
    // Errors and interruptions just re-check AllDone and poll again.
    if (::poll(waits, 2, -1) <= 0) continue;
    if (waits[1].revents & POLLIN) {
      char drained[64];
      // Several wake-ups merge into one drain of up to 64 bytes. That is enough, because the loop
      // re-checks AllDone each time round.
      if (::read(dispatcher.wake[0], drained, sizeof drained) < 0) continue;
    }
    if (!(waits[0].revents & POLLIN)) continue;
    machine::ControlRequest request;
    int connection;
    if (!server.Accept(&request, &connection)) continue;
    // Names are compared ignoring case, and a request for a name not run here gets
    // ERROR_SERVICE_DOES_NOT_EXIST.
    DWORD result = ERROR_SERVICE_DOES_NOT_EXIST;
    for (auto& service : services)
      if (machine::TextCodec::EqualsIgnoreCase(service->name, request.service)) result = Deliver(*service, request);
    // Every accepted request gets exactly one reply, including unknown names.
    machine::ControlServer::Reply(connection, result);
  }
}

// The dispatcher returns as soon as every service has reported that it stopped, as on
// Windows; a service thread still finishing its last steps goes on by itself.
void ReleaseServiceThreads(std::vector<std::thread>& threads) {
  // Detached threads may still be running after StartServiceCtrlDispatcherW returns; each keeps
  // its DispatchedService alive through its captured shared_ptr.
  for (std::thread& thread : threads) thread.detach();
}

// What SetServiceStatus accepts: a known state, known controls, and a check point only
// while an operation is pending.
bool ValidStatus(const SERVICE_STATUS* status) {
  // SERVICE_ACCEPT_STOP .. SERVICE_ACCEPT_USERMODEREBOOT, LOWRESOURCES, SYSTEMLOWRESOURCES
  const DWORD kKnownControls = 0x6FFF;
  // Accepts states 1 through 7, from SERVICE_STOPPED to SERVICE_PAUSED; a null status fails here
  // too.
  if (!status || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) return false;
  if (status->dwControlsAccepted & ~kKnownControls) return false;
  bool pending = status->dwCurrentState == SERVICE_START_PENDING || status->dwCurrentState == SERVICE_STOP_PENDING ||
                 status->dwCurrentState == SERVICE_CONTINUE_PENDING ||
                 status->dwCurrentState == SERVICE_PAUSE_PENDING;
  // A check point is allowed only while an operation is pending, so SERVICE_RUNNING with
  // dwCheckPoint 3 is refused.
  return pending || status->dwCheckPoint == 0;
}

}  // namespace

// Checks run in this order: table, launch, once-only start, config, table entry, then the
// connection.
BOOL WINAPI StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable) {
  if (!lpServiceStartTable || !lpServiceStartTable[0].lpServiceProc) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  auto launch = ServiceManager::TakeLaunch();
  if (!launch) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  Dispatcher& dispatcher = TheDispatcher();
  {
    std::lock_guard<std::mutex> hold(dispatcher.lock);
    // started is never cleared, so a later call fails even after an earlier dispatcher has
    // returned or failed further on.
    if (dispatcher.started) {
      SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
      return FALSE;
    }
    dispatcher.started = true;
  }
  ServiceManager manager(machine::MachineDirectory::Current());
  machine::ServiceConfig config;
  if (manager.GetConfig(launch->service, &config) != ERROR_SUCCESS) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  // An own-process service runs the table's first entry whatever its name; a shared process
  // runs the entry named like the service.
  const SERVICE_TABLE_ENTRYW* entry = nullptr;
  // The scan stops at the first entry with a null procedure, which ends the table.
  for (const SERVICE_TABLE_ENTRYW* e = lpServiceStartTable; e->lpServiceProc; ++e) {
    bool named = e->lpServiceName &&
                 machine::TextCodec::EqualsIgnoreCase(winapi::ToUtf8(e->lpServiceName), launch->service);
    // For an own-process service the first entry wins even when a later entry carries the
    // service's name. With the table {A, B} and the service B, A runs.
    if (named || ((config.serviceType & SERVICE_WIN32_OWN_PROCESS) && e == lpServiceStartTable)) {
      entry = e;
      break;
    }
  }
  if (!entry) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return FALSE;
  }

  machine::ControlServer server;
  std::vector<std::string> arguments;
  // The wake pipe is created only here, and Connect supplies the start arguments that follow the
  // service name.
  if (!server.Listening() || ::pipe2(dispatcher.wake, O_CLOEXEC | O_NONBLOCK) != 0 ||
      manager.Connect(launch->service, server.Name(), &arguments) != ERROR_SUCCESS) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }

  // argv[0] is the service name as the manager knows it, followed by the arguments from Connect.
  auto service = std::make_shared<DispatchedService>();
  service->tableName = entry->lpServiceName ? entry->lpServiceName : L"";
  service->name = launch->service;
  service->main = entry->lpServiceProc;
  service->arguments.push_back(winapi::ToWide(launch->service));
  for (const std::string& argument : arguments) service->arguments.push_back(winapi::ToWide(argument));
  // argv is built only after arguments is complete, so the pointers it takes stay valid.
  for (std::wstring& argument : service->arguments) service->argv.push_back(&argument[0]);
  service->argv.push_back(nullptr);
  std::vector<std::shared_ptr<DispatchedService>> services = {service};
  {
    std::lock_guard<std::mutex> hold(dispatcher.lock);
    // The service is listed before its main starts, so a RegisterServiceCtrlHandlerExW call from
    // main can find it.
    dispatcher.services.push_back(service);
  }

  std::vector<std::thread> threads;
  threads.emplace_back([service] {
    // The count leaves out the trailing nullptr.
    service->main(static_cast<DWORD>(service->argv.size() - 1), service->argv.data());
    {
      std::lock_guard<std::mutex> hold(service->lock);
      // Setting this under lock, then calling Wake, makes the loop re-check AllDone. A main that
      // never registered a handler is then treated as finished.
      service->mainReturned = true;
    }
    Wake();
  });
  ServiceManager::SignalConnected(*launch);

  // Blocks here until AllDone holds.
  RunControlLoop(server, services);
  ReleaseServiceThreads(threads);
  return TRUE;
}

// Matches the manager's name or the table entry's name, ignoring case. Registering again replaces
// the handler and context, and returns the same handle.
SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                           LPVOID lpContext) {
  if (!lpHandlerProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name = winapi::ToUtf8(lpServiceName);
  Dispatcher& dispatcher = TheDispatcher();
  std::lock_guard<std::mutex> hold(dispatcher.lock);
  // Takes the dispatcher lock and then the service lock, the same order every other path uses.
  for (auto& service : dispatcher.services) {
    if (!machine::TextCodec::EqualsIgnoreCase(name, service->name) &&
        !machine::TextCodec::EqualsIgnoreCase(name, winapi::ToUtf8(service->tableName.c_str())))
      continue;
    std::lock_guard<std::mutex> handlerLock(service->lock);
    service->handlerEx = lpHandlerProc;
    service->context = lpContext;
    service->registered = true;
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(service.get());
  }
  SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
  return nullptr;
}

BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus) {
  auto service = FindByHandle(hServiceStatus);
  if (!service) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!ValidStatus(lpServiceStatus)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  machine::ServiceStatus status;
  status.serviceType = lpServiceStatus->dwServiceType;
  status.currentState = lpServiceStatus->dwCurrentState;
  status.controlsAccepted = lpServiceStatus->dwControlsAccepted;
  status.win32ExitCode = lpServiceStatus->dwWin32ExitCode;
  status.serviceSpecificExitCode = lpServiceStatus->dwServiceSpecificExitCode;
  status.checkPoint = lpServiceStatus->dwCheckPoint;
  status.waitHint = lpServiceStatus->dwWaitHint;
  // The reported process id is always that of this process.
  status.processId = static_cast<DWORD>(::getpid());
  ServiceManager(machine::MachineDirectory::Current()).Report(service->name, status);
  // A STOPPED report marks the service done and wakes the loop, so the dispatcher can return once
  // every service is done.
  if (status.currentState == SERVICE_STOPPED) {
    service->stopped = true;
    Wake();
  }
  return TRUE;
}
