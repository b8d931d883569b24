// A stand-in service for the tests of the installation switches, registered under the
// service's name. Its command line sets how long it stays in its pending states:
//   FakeService.exe <start-pending ms> <stop-pending ms>
// It reports START_PENDING with wait hint 0 for the first time, then RUNNING; a stop control
// makes it report STOP_PENDING for the second time, then STOPPED. Every control it gets is
// written to the debugger output as "fake service control <code>".
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

wchar_t g_name[] = L"HalvetorService";
SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status = {};
HANDLE g_stopped = nullptr;
DWORD g_startPendingMs = 0;
DWORD g_stopPendingMs = 0;

void Report(DWORD state) {
  g_status.dwCurrentState = state;
  SetServiceStatus(g_handle, &g_status);
}

DWORD WINAPI Handler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context) {
  char text[64];
  std::snprintf(text, sizeof(text), "fake service control %u\n", static_cast<unsigned>(control));
  OutputDebugStringA(text);
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stopped);
  }
  return NO_ERROR;
}

void WINAPI Main(DWORD argc, LPWSTR* argv) {
  g_handle = RegisterServiceCtrlHandlerExW(g_name, Handler, nullptr);
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  Report(SERVICE_START_PENDING);
  Sleep(g_startPendingMs);
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stopped, INFINITE);
  Sleep(g_stopPendingMs);
  Report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  if (argc > 1) g_startPendingMs = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  if (argc > 2) g_stopPendingMs = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SERVICE_TABLE_ENTRYW table[] = {{g_name, Main}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
