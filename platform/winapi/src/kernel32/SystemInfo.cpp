// The Windows version and processor the machine is configured with.
#include <windows.h>

#include <machine/WindowsVersion.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "shared/StoreFailures.h"
#include "shared/BuiltinExports.h"

namespace {

// The structure is zeroed first, so every field not set here reads 0. The architecture comes from
// the stored version, which stays default-constructed when reading it throws.
void FillSystemInfo(LPSYSTEM_INFO info) {
  machine::WindowsVersion version;
  try {
    version = machine::ReadWindowsVersion();
  } catch (...) {
    // GetSystemInfo cannot fail: an unreadable version store gives the machine's defaults
  }
  *info = SYSTEM_INFO();
  info->wProcessorArchitecture = version.processorArchitecture;
  info->dwPageSize = 4096;
  info->dwAllocationGranularity = 65536;
  // 64-bit architectures get the 64-bit user address ceiling; all others get the 32-bit one.
  bool wide = version.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
              version.processorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
              version.processorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(wide ? static_cast<uintptr_t>(0x7FFFFFFEFFFFull) : static_cast<uintptr_t>(0x7FFEFFFF));
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, which the clamp turns into 1. More than 64 online processors
  // are reported as 64.
  DWORD processors = static_cast<DWORD>(std::clamp(online, 1L, 64L));
  info->dwNumberOfProcessors = processors;
  // One bit per processor, so 4 processors give 0b1111. 64 is a separate case because shifting a
  // 64-bit 1 by 64 is undefined.
  info->dwActiveProcessorMask = processors == 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << processors) - 1;
  // ARM64 has no case of its own and takes the default.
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
  // The lambda runs once during static initialisation, so both exports are registered before main.
  winapi::RegisterBuiltinExport("kernel32.dll", "GetNativeSystemInfo", AsExport(&GetNativeSystemInfo));
  winapi::RegisterBuiltinExport("kernel32.dll", "GetProductInfo", AsExport(&GetProductInfo));
  return true;
}();

// The newest Windows the executable's compatibility manifest declares, read once from the
// sidecar "<program>.manifest" beside it.
enum class DeclaredWindows { kNone, kWindows81, kWindows10 };

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A failed readlink, a missing or unreadable manifest, or text with no supportedos entry all give
// kNone. The text is lower-cased first, so tags and GUIDs match in any case.
DeclaredWindows ReadDeclaredWindows() {
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return DeclaredWindows::kNone;
  std::ifstream file(std::string(path, static_cast<size_t>(length)) + ".manifest");
  if (!file) return DeclaredWindows::kNone;
  std::stringstream text;
  text << file.rdbuf();
  std::string manifest = LowerCase(text.str());
  if (manifest.find("supportedos") == std::string::npos) return DeclaredWindows::kNone;
  // The GUID mapped to kWindows10 is tested first, so a manifest that lists both reports
  // kWindows10.
  if (manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos) return DeclaredWindows::kWindows10;
  if (manifest.find("{1f676c76-80e1-4239-95bb-83d0f6d0da78}") != std::string::npos) return DeclaredWindows::kWindows81;
  return DeclaredWindows::kNone;
}

DeclaredWindows TheDeclaredWindows() {
  // The function-local static reads the manifest once, on first use, and its initialisation is
  // thread-safe.
  static const DeclaredWindows declared = ReadDeclaredWindows();
  return declared;
}

// From Windows 8.1 on, a program sees at most the newest version its manifest declares, and
// Windows 8 (6.2, build 9200) without one.
void ApplyManifestRule(machine::WindowsVersion* version) {
  struct Ceiling {
    uint32_t major, minor, build;
  };
  // With no manifest, a stored 10.0 build 19045 compares (10,0) > (6,2) and becomes 6.2.9200 with
  // its service pack cleared. A stored 6.1 is below the ceiling and stays as it is.
  DeclaredWindows declared = TheDeclaredWindows();
  if (declared == DeclaredWindows::kWindows10) return;
  Ceiling ceiling = declared == DeclaredWindows::kWindows81 ? Ceiling{6, 3, 9600} : Ceiling{6, 2, 9200};
  if (std::make_tuple(version->major, version->minor) <= std::make_tuple(ceiling.major, ceiling.minor)) return;
  version->major = ceiling.major;
  version->minor = ceiling.minor;
  version->build = ceiling.build;
  version->servicePack.clear();
  version->servicePackMajor = 0;
  version->servicePackMinor = 0;
}

}  // namespace

// Only the two structure sizes are accepted; the extended fields are written only for the larger
// one.
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) try {
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Unlike GetSystemInfo, a failed read fails this call, with the stored error code or through the
  // catch clause.
  machine::WindowsVersion version = machine::ReadWindowsVersion();
  if (version.queryError) {
    SetLastError(version.queryError);
    return FALSE;
  }
  ApplyManifestRule(&version);
  lpVersionInformation->dwMajorVersion = version.major;
  lpVersionInformation->dwMinorVersion = version.minor;
  lpVersionInformation->dwBuildNumber = version.build;
  lpVersionInformation->dwPlatformId = version.platformId;
  WCHAR* csd = lpVersionInformation->szCSDVersion;
  // At most 127 units are copied and the rest of the 128-unit field is zeroed, so szCSDVersion
  // always ends in a terminator.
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
} catch (...) {
  return winapi::FailWithCurrentFailure();
}

// This process runs natively, so both report the machine's processor.
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo); }

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo); }

// Only the major version is checked; the edition comes from the stored version whatever the other
// numbers are.
BOOL WINAPI GetProductInfo(DWORD dwOSMajorVersion, DWORD, DWORD, DWORD, PDWORD pdwReturnedProductType) try {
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
} catch (...) {
  return winapi::FailWithCurrentFailure();
}
