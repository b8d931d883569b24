#pragma once
// Helpers for tests that run a program as a service on their machine, through the control
// manager's own calls (CreateServiceW, StartServiceW, ControlService).
#include <windows.h>

#include <string>

namespace test_support {

class ServiceHelper {
 public:
  // A binary of this build (in HALVETOR_BIN_DIR), as a Linux path.
  static std::string BuildBinary(const std::string& fileName);
  // The binary path the control manager starts: the program's Z: path in quotation
  // marks, then the arguments.
  static std::wstring BinaryPath(const std::string& linuxProgram, const std::wstring& arguments = L"");
  // Creates an own-process service; returns 0 or the error of CreateServiceW.
  static DWORD Install(const std::wstring& name, const std::wstring& binaryPath,
                       DWORD startType = SERVICE_DEMAND_START);
  // StartServiceW; returns 0 or its error.
  static DWORD Start(const std::wstring& name);
  // Sends the stop control and waits until the service has stopped; returns 0, the error
  // of ControlService, or WAIT_TIMEOUT.
  static DWORD Stop(const std::wstring& name, DWORD timeoutMs = 10000);
  // The current status through QueryServiceStatusEx (dwCurrentState 0 when it fails).
  static SERVICE_STATUS_PROCESS Query(const std::wstring& name);
};

}  // namespace test_support
