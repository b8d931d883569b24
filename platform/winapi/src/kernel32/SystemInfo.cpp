// The Windows version and processor the machine is configured with.
#include <windows.h>

#include <machine/WindowsVersion.h>

#include <unistd.h>

#include <algorithm>

#include "shared/BuiltinExports.h"

namespace {

void FillSystemInfo(LPSYSTEM_INFO info) {
  machine::WindowsVersion version = machine::ReadWindowsVersion();
  *info = SYSTEM_INFO();
  info->wProcessorArchitecture = version.processorArchitecture;
  info->dwPageSize = 4096;
  info->dwAllocationGranularity = 65536;
  bool wide = version.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
              version.processorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
              version.processorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(wide ? static_cast<uintptr_t>(0x7FFFFFFEFFFFull) : static_cast<uintptr_t>(0x7FFEFFFF));
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  DWORD processors = static_cast<DWORD>(std::clamp(online, 1L, 64L));
  info->dwNumberOfProcessors = processors;
  info->dwActiveProcessorMask = processors == 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << processors) - 1;
  switch (version.processorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      info->dwProcessorType = PROCESSOR_AMD_X8664;
      break;
    case PROCESSOR_ARCHITECTURE_IA64:
      info->dwProcessorType = PROCESSOR_INTEL_IA64;
      break;
    default:
      info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
      break;
  }
  info->wProcessorLevel = 6;
}

// Through the generic function type, which converts to and from every other.
template <class Function>
FARPROC AsExport(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Callers look these two up at run time, as they are missing on older Windows.
const bool kExportsRegistered = [] {
  winapi::RegisterBuiltinExport("kernel32.dll", "GetNativeSystemInfo", AsExport(&GetNativeSystemInfo));
  winapi::RegisterBuiltinExport("kernel32.dll", "GetProductInfo", AsExport(&GetProductInfo));
  return true;
}();

}  // namespace

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  machine::WindowsVersion version = machine::ReadWindowsVersion();
  if (version.queryError) {
    SetLastError(version.queryError);
    return FALSE;
  }
  lpVersionInformation->dwMajorVersion = version.major;
  lpVersionInformation->dwMinorVersion = version.minor;
  lpVersionInformation->dwBuildNumber = version.build;
  lpVersionInformation->dwPlatformId = version.platformId;
  WCHAR* csd = lpVersionInformation->szCSDVersion;
  size_t units = std::min<size_t>(version.servicePack.size(), 127);
  std::copy_n(version.servicePack.data(), units, csd);
  std::fill(csd + units, csd + 128, L'\0');
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto* extended = reinterpret_cast<LPOSVERSIONINFOEXW>(lpVersionInformation);
    extended->wServicePackMajor = version.servicePackMajor;
    extended->wServicePackMinor = version.servicePackMinor;
    extended->wSuiteMask = version.suiteMask;
    extended->wProductType = version.productType;
    extended->wReserved = 0;
  }
  return TRUE;
}

// This process runs natively, so both report the machine's processor.
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo); }

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo); }

BOOL WINAPI GetProductInfo(DWORD dwOSMajorVersion, DWORD, DWORD, DWORD, PDWORD pdwReturnedProductType) {
  if (!pdwReturnedProductType) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Product types exist from Windows 6.0 on.
  if (dwOSMajorVersion < 6) {
    *pdwReturnedProductType = PRODUCT_UNDEFINED;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pdwReturnedProductType = machine::ReadWindowsVersion().edition;
  return TRUE;
}
