#pragma once
// The Windows version the machine reports (GetVersionExW, GetSystemInfo, GetProductInfo,
// GetSystemMetrics(SM_SERVERR2)). A machine directory that sets none reports the default: a
// current Windows 10 Pro workstation on an x64 processor.
#include <cstdint>
#include <string>

namespace machine {

struct WindowsVersion {
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;
  uint32_t platformId = 2;    // VER_PLATFORM_WIN32_NT
  std::wstring servicePack;   // szCSDVersion, e.g. L"Service Pack 1"
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  uint16_t suiteMask = 0x100;  // VER_SUITE_SINGLEUSERTS
  uint8_t productType = 1;     // VER_NT_WORKSTATION
  uint32_t edition = 0x30;     // the GetProductInfo type: PRODUCT_PROFESSIONAL
  uint16_t processorArchitecture = 9;  // PROCESSOR_ARCHITECTURE_AMD64
  bool serverR2 = false;               // GetSystemMetrics(SM_SERVERR2) is not 0
  // Test control: GetVersionExW fails with this error code when it is not 0.
  uint32_t queryError = 0;
};

WindowsVersion ReadWindowsVersion();
void WriteWindowsVersion(const WindowsVersion& version);

}  // namespace machine
