// A service program for the control manager's tests. Its binary path chooses how it
// behaves; it tells what happens to it on the debugger output, one line per event, each
// beginning with "TestService: ".
//
//   --controls N        controls accepted when running (default 0x85: stop, shutdown, session change)
//   --stay-pending      reports SERVICE_START_PENDING and never runs
//   --stop-delay-ms N   on stop: STOP_PENDING, STOPPED N ms later (default 0)
//   --stop-exit-code N  dwWin32ExitCode of the STOPPED report (default 0)
//   --crash-on-stop     on stop: the process ends without reporting
//   --no-register       the service main returns without registering a handler
//   --no-dispatcher     never connects; sleeps until killed
//   --exit-at-once      never connects; ends at once with exit code 7
//   --bad-reports       tries reports SetServiceStatus must refuse, telling each error
//   --main-stops        the service main waits for the stop, reports it itself and then
//                       takes 3 s more before it returns ("main done")
#include <windows.h>
#include <wtsapi32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>

namespace {

struct Options {
  DWORD controls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE;
  bool stayPending = false;
  DWORD stopDelayMs = 0;
  DWORD stopExitCode = 0;
  bool crashOnStop = false;
  bool noRegister = false;
  bool badReports = false;
  bool mainStops = false;
} options;

HANDLE stopRequested = nullptr;

SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
DWORD mainThread = 0;

void Say(const std::string& line) { OutputDebugStringA(("TestService: " + line + "\n").c_str()); }

std::string Narrow(const wchar_t* text) {
  char buffer[512];
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return size > 0 ? std::string(buffer) : std::string();
}

void Report(DWORD state, DWORD exitCode = 0, DWORD waitHint = 0) {
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? options.controls : 0;
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = waitHint;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context) {
  std::string line = "control " + std::to_string(control) + " event " + std::to_string(eventType) +
                     (GetCurrentThreadId() == mainThread ? " on main" : " elsewhere");
  if (control == SERVICE_CONTROL_SESSIONCHANGE && eventData) {
    auto* notice = static_cast<WTSSESSION_NOTIFICATION*>(eventData);
    line += " session " + std::to_string(notice->dwSessionId) + " size " + std::to_string(notice->cbSize);
  }
  Say(line);
  if (control == SERVICE_CONTROL_STOP && options.mainStops) {
    Report(SERVICE_STOP_PENDING, 0, 5000);
    SetEvent(stopRequested);
  } else if (control == SERVICE_CONTROL_STOP) {
    if (options.crashOnStop) std::_Exit(3);
    Report(SERVICE_STOP_PENDING, 0, 5000);
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(options.stopDelayMs));
      Report(SERVICE_STOPPED, options.stopExitCode);
    }).detach();
  }
  return NO_ERROR;
}

void TryBadReports() {
  struct Bad {
    DWORD state, controls, checkPoint;
  } bad[] = {{0, 0, 0}, {8, 0, 0}, {SERVICE_RUNNING, 0x80000000, 0}, {SERVICE_RUNNING, 0, 5}, {SERVICE_STOPPED, 0, 1}};
  for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
    SERVICE_STATUS attempt = {SERVICE_WIN32_OWN_PROCESS, bad[i].state, bad[i].controls, 0, 0, bad[i].checkPoint, 0};
    SetLastError(0);
    BOOL accepted = SetServiceStatus(statusHandle, &attempt);
    Say("bad report " + std::to_string(i) + (accepted ? " accepted" : " error " + std::to_string(GetLastError())));
  }
  SERVICE_STATUS pending = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 2, 3000};
  Say(SetServiceStatus(statusHandle, &pending) ? "pending check point accepted" : "pending check point refused");
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  std::string line = "main";
  for (DWORD i = 0; i < argc; ++i) line += " [" + Narrow(argv[i]) + "]";
  Say(line);
  if (options.noRegister) return;
  statusHandle = RegisterServiceCtrlHandlerExW(argv[0], Handler, nullptr);
  if (!statusHandle) {
    Say("register failed " + std::to_string(GetLastError()));
    return;
  }
  Report(SERVICE_START_PENDING, 0, 3000);
  if (options.badReports) TryBadReports();
  if (options.stayPending) return;
  Report(SERVICE_RUNNING);
  if (!options.mainStops) return;
  WaitForSingleObject(stopRequested, INFINITE);
  Report(SERVICE_STOPPED);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Say("main done");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  mainThread = GetCurrentThreadId();
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    auto number = [&] { return i + 1 < argc ? static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 0)) : 0; };
    if (arg == L"--controls") options.controls = number();
    else if (arg == L"--stay-pending") options.stayPending = true;
    else if (arg == L"--stop-delay-ms") options.stopDelayMs = number();
    else if (arg == L"--stop-exit-code") options.stopExitCode = number();
    else if (arg == L"--crash-on-stop") options.crashOnStop = true;
    else if (arg == L"--no-register") options.noRegister = true;
    else if (arg == L"--exit-at-once") return 7;
    else if (arg == L"--bad-reports") options.badReports = true;
    else if (arg == L"--main-stops") options.mainStops = true;
    else if (arg == L"--no-dispatcher") {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } else Say("argument [" + Narrow(argv[i]) + "]");
  }
  stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wchar_t name[] = L"TestService";
  SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    Say("dispatcher failed " + std::to_string(GetLastError()));
    return 1066;
  }
  Say("dispatcher returned");
  return 0;
}
