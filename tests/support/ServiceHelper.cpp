/*
 * Drives the service control manager for tests. Each call opens the manager and the named service
 * with the access it needs, makes one call, closes both handles and returns 0 or the Windows
 * error. Binary paths come from the build's binary directory, are turned into Z: paths by PathMap,
 * and are quoted so that spaces in them do not split the program from its arguments.
 */
#include "ServiceHelper.h"

#include <machine/PathMap.h>

#include <chrono>
#include <thread>

namespace test_support {
namespace {

std::wstring Wide(const std::string& text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  // The first call counts UTF-16 units including the terminator; if it gives 0, a one-unit buffer
  // keeps the later resize from going below zero and yields an empty string.
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], size);
  // Drops the terminator the conversion wrote into the string's own characters.
  wide.resize(wide.size() - 1);
  return wide;
}

// Opens the manager and the service, runs f with the service handle, closes both.
template <class F>
DWORD WithService(const std::wstring& name, DWORD access, F f) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return GetLastError();
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), access);
  // When the service cannot be opened, OpenServiceW's error is returned and f is not run.
  DWORD result = service ? f(service) : GetLastError();
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

}  // namespace

std::string ServiceHelper::BuildBinary(const std::string& fileName) {
  return std::string(HALVETOR_BIN_DIR) + "/" + fileName;
}

std::wstring ServiceHelper::BinaryPath(const std::string& linuxProgram, const std::wstring& arguments) {
  std::wstring path = L"\"" + Wide(machine::PathMap::ToZ(linuxProgram)) + L"\"";
  return arguments.empty() ? path : path + L" " + arguments;
}

DWORD ServiceHelper::Install(const std::wstring& name, const std::wstring& binaryPath, DWORD startType) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return GetLastError();
  SC_HANDLE service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                                     binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  DWORD result = service ? ERROR_SUCCESS : GetLastError();
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

DWORD ServiceHelper::Start(const std::wstring& name) {
  return WithService(name, SERVICE_START, [](SC_HANDLE service) {
    return StartServiceW(service, 0, nullptr) ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
  });
}

DWORD ServiceHelper::Stop(const std::wstring& name, DWORD timeoutMs) {
  return WithService(name, SERVICE_STOP | SERVICE_QUERY_STATUS, [&](SC_HANDLE service) {
    SERVICE_STATUS status;
    // A refused stop control is returned at once, without waiting.
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) return GetLastError();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 10 ms until the state reads SERVICE_STOPPED, giving WAIT_TIMEOUT once the
    // deadline has passed.
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
      if (std::chrono::steady_clock::now() > deadline) return static_cast<DWORD>(WAIT_TIMEOUT);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
}

SERVICE_STATUS_PROCESS ServiceHelper::Query(const std::wstring& name) {
  SERVICE_STATUS_PROCESS status = {};
  // The returned error is dropped; the zero-initialized status is what callers get when opening or
  // querying fails.
  WithService(name, SERVICE_QUERY_STATUS, [&](SC_HANDLE service) {
    DWORD needed;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                                &needed)
               ? static_cast<DWORD>(ERROR_SUCCESS)
               : GetLastError();
  });
  return status;
}

}  // namespace test_support
