/*
 * Composes a readable name of the running Windows version and answers feature questions about it.
 * GetOSDisplayString queries the version afresh on each call and builds the name piece by piece
 * through Append. GetOSVersion fills the file-level osVersion and systemInfo and logs that name.
 * The IsSupport and IsVista checks read only those cached copies, so each returns false until
 * GetOSVersion has run.
 */
#include "common/WinVersion.h"

#include <talk_base/Logging.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Signatures for calls looked up in kernel32 at run time, since older systems lack them.
typedef void(WINAPI* GetNativeSystemInfoFn)(LPSYSTEM_INFO);
typedef BOOL(WINAPI* GetProductInfoFn)(DWORD, DWORD, DWORD, DWORD, PDWORD);

// Filled by GetOSVersion; zero until then.
OSVERSIONINFOEXW osVersion;
// Filled by GetSystemInfo, so under emulation it describes the emulated processor, unlike the
// native view GetOSDisplayString uses.
SYSTEM_INFO systemInfo;

// Appends as much of text as the buffer holds.
void Append(LPWSTR buffer, const wchar_t* text) {
  size_t used = std::wcslen(buffer);
  // The buffer must already be terminated; one slot is kept for the terminator. If
  // kOSDisplayStringChars were 256 with 250 used, room is 5, and a 9-character text copies 5 and
  // fills the buffer.
  size_t room = kOSDisplayStringChars - 1 - used;
  size_t length = std::wcslen(text);
  size_t copied = length < room ? length : room;
  std::wmemcpy(buffer + used, text, copied);
  buffer[used + copied] = L'\0';
}

// A function kernel32.dll may lack on older Windows; NULL when it does. The pointer passes
// through the generic function type, which converts to every other.
template <class Function>
Function Kernel32Function(const char* name) {
  // kernel32 is found through the already-loaded module, so no library is loaded or freed here.
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  FARPROC found = kernel32 ? GetProcAddress(kernel32, name) : NULL;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// The processor of the system, also under emulation where the call exists.
void ReadNativeSystemInfo(LPSYSTEM_INFO info) {
  GetNativeSystemInfoFn native = Kernel32Function<GetNativeSystemInfoFn>("GetNativeSystemInfo");
  if (native) {
    native(info);
  } else {
    GetSystemInfo(info);
  }
}

const wchar_t* EditionName(DWORD productType) {
  switch (productType) {
    case PRODUCT_ULTIMATE:
      return L"Ultimate Edition";
    case PRODUCT_HOME_BASIC:
      return L"Home Basic Edition";
    case PRODUCT_HOME_PREMIUM:
      return L"Home Premium Edition";
    case PRODUCT_ENTERPRISE:
    case PRODUCT_ENTERPRISE_SERVER:
      return L"Enterprise Edition";
    case PRODUCT_BUSINESS:
      return L"Business Edition";
    case PRODUCT_STANDARD_SERVER:
      return L"Standard Edition";
    case PRODUCT_DATACENTER_SERVER:
      return L"Datacenter Edition";
    case PRODUCT_SMALLBUSINESS_SERVER:
      return L"Small Business Server";
    case PRODUCT_STARTER:
      return L"Starter Edition";
    case PRODUCT_DATACENTER_SERVER_CORE:
      return L"Datacenter Edition (core installation)";
    case PRODUCT_STANDARD_SERVER_CORE:
      return L"Standard Edition (core installation)";
    case PRODUCT_ENTERPRISE_SERVER_CORE:
      return L"Enterprise Edition (core installation)";
    case PRODUCT_ENTERPRISE_SERVER_IA64:
      return L"Enterprise Edition for Itanium-based Systems";
    case PRODUCT_WEB_SERVER:
      return L"Web Server Edition";
    case PRODUCT_CLUSTER_SERVER:
      return L"Cluster Server Edition";
    case PRODUCT_SMALLBUSINESS_SERVER_PREMIUM:
      return L"Small Business Server Premium Edition";
    // Unknown types, and PRODUCT_UNDEFINED when GetProductInfo is absent, give an empty name, so
    // nothing is appended.
    default:
      return L"";
  }
}

void AppendVersion6Name(LPWSTR buffer, const OSVERSIONINFOEXW& version) {
  bool workstation = version.wProductType == VER_NT_WORKSTATION;
  // Minor versions above 1 add no version name, only the edition.
  if (version.dwMinorVersion == 0) Append(buffer, workstation ? L"Windows Vista " : L"Windows Server 2008 ");
  if (version.dwMinorVersion == 1) Append(buffer, workstation ? L"Windows 7 " : L"Windows Server 2008 R2 ");
  GetProductInfoFn productInfo = Kernel32Function<GetProductInfoFn>("GetProductInfo");
  DWORD productType = PRODUCT_UNDEFINED;
  if (productInfo) productInfo(version.dwMajorVersion, version.dwMinorVersion, 0, 0, &productType);
  Append(buffer, EditionName(productType));
}

void AppendServer2003Edition(LPWSTR buffer, WORD suites, WORD architecture) {
  // The first matching suite bit wins in the order written. On IA64 with neither Datacenter nor
  // Enterprise bit, nothing is added.
  if (architecture == PROCESSOR_ARCHITECTURE_IA64) {
    if (suites & VER_SUITE_DATACENTER) {
      Append(buffer, L"Datacenter Edition for Itanium-based Systems");
    } else if (suites & VER_SUITE_ENTERPRISE) {
      Append(buffer, L"Enterprise Edition for Itanium-based Systems");
    }
  } else if (architecture == PROCESSOR_ARCHITECTURE_AMD64) {
    if (suites & VER_SUITE_DATACENTER) {
      Append(buffer, L"Datacenter x64 Edition");
    } else if (suites & VER_SUITE_ENTERPRISE) {
      Append(buffer, L"Enterprise x64 Edition");
    } else {
      Append(buffer, L"Standard x64 Edition");
    }
  } else if (suites & VER_SUITE_COMPUTE_SERVER) {
    Append(buffer, L"Compute Cluster Edition");
  } else if (suites & VER_SUITE_DATACENTER) {
    Append(buffer, L"Datacenter Edition");
  } else if (suites & VER_SUITE_ENTERPRISE) {
    Append(buffer, L"Enterprise Edition");
  } else if (suites & VER_SUITE_BLADE) {
    Append(buffer, L"Web Edition");
  } else {
    Append(buffer, L"Standard Edition");
  }
}

void AppendVersion52Name(LPWSTR buffer, const OSVERSIONINFOEXW& version, WORD architecture) {
  bool workstation = version.wProductType == VER_NT_WORKSTATION;
  // A non-zero SM_SERVERR2 takes precedence over the storage-server and x64 workstation cases.
  if (GetSystemMetrics(SM_SERVERR2) != 0) {
    Append(buffer, L"Windows Server 2003 R2, ");
  } else if (version.wSuiteMask & VER_SUITE_STORAGE_SERVER) {
    Append(buffer, L"Windows Storage Server 2003");
  } else if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64) {
    Append(buffer, L"Windows XP Professional x64 Edition");
  } else {
    Append(buffer, L"Windows Server 2003, ");
  }
  // Only servers get an edition; the x64 workstation name stands alone.
  if (!workstation) AppendServer2003Edition(buffer, version.wSuiteMask, architecture);
}

void AppendVersion51Name(LPWSTR buffer, const OSVERSIONINFOEXW& version) {
  Append(buffer, L"Windows XP ");
  Append(buffer, version.wSuiteMask & VER_SUITE_PERSONAL ? L"Home Edition" : L"Professional");
}

void AppendVersion50Name(LPWSTR buffer, const OSVERSIONINFOEXW& version) {
  Append(buffer, L"Windows 2000 ");
  if (version.wProductType == VER_NT_WORKSTATION) {
    Append(buffer, L"Professional");
  } else if (version.wSuiteMask & VER_SUITE_DATACENTER) {
    Append(buffer, L"Datacenter Server");
  } else if (version.wSuiteMask & VER_SUITE_ENTERPRISE) {
    Append(buffer, L"Advanced Server");
  } else {
    Append(buffer, L"Server");
  }
}

// The C library's conversion; empty when the text has no multibyte form.
std::string Narrow(const wchar_t* text) {
  // Sized for the worst case of MB_CUR_MAX bytes per wide character plus the terminator; wcstombs
  // returns (size_t)-1 when a character cannot be converted.
  std::vector<char> narrow(std::wcslen(text) * MB_CUR_MAX + 1);
  size_t length = std::wcstombs(narrow.data(), text, narrow.size());
  return length == static_cast<size_t>(-1) ? std::string() : std::string(narrow.data(), length);
}

void LogAnswer(const char* function, bool answer, const char* yes, const char* no) {
  LOG(LS_INFO) << function << ": " << (answer ? yes : no);
}

}  // namespace

void GetOSVersion() {
  // Zeroed before the call and again on failure, so the checks below see all zero when the version
  // could not be read.
  osVersion = OSVERSIONINFOEXW();
  osVersion.dwOSVersionInfoSize = sizeof(osVersion);
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&osVersion))) {
    LOG(LS_INFO) << "GetOSVersion: get OS version information fail";
    osVersion = OSVERSIONINFOEXW();
  }
  GetSystemInfo(&systemInfo);
  // Zero-filled, so when GetOSDisplayString returns without writing, the logged name is empty.
  WCHAR display[kOSDisplayStringChars] = {};
  GetOSDisplayString(display);
  LOG(LS_INFO) << "GetOSVersion: OS Version is: " << Narrow(display);
}

int GetOSDisplayString(LPWSTR buffer) {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // Both this failure and success return 1. Only pre-NT platforms and major versions below 5
  // return 0; the buffer is written only on the path that returns 1 at the end.
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version))) {
    LOG(LS_INFO) << "GetOSDisplayString: get OS versionex info fail: err[0X" << std::hex << std::uppercase
                 << GetLastError() << "]";
    return 1;
  }
  SYSTEM_INFO system = {};
  ReadNativeSystemInfo(&system);
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5) {
    std::printf("This sample does not support this version of Windows.\n");
    return 0;
  }
  // Cleared because Append continues from the existing terminator.
  buffer[0] = L'\0';
  Append(buffer, L"Microsoft ");
  DWORD major = version.dwMajorVersion;
  DWORD minor = version.dwMinorVersion;
  if (major == 6) {
    AppendVersion6Name(buffer, version);
  } else if (major == 5 && minor == 2) {
    AppendVersion52Name(buffer, version, system.wProcessorArchitecture);
  } else if (major == 5 && minor == 1) {
    AppendVersion51Name(buffer, version);
  } else if (major == 5 && minor == 0) {
    AppendVersion50Name(buffer, version);
  }
  if (version.szCSDVersion[0] != L'\0') {
    Append(buffer, L" ");
    Append(buffer, version.szCSDVersion);
  }
  WCHAR build[80];
  // For example, build 7601 appends " (build 7601)".
  std::swprintf(build, 80, L" (build %d)", static_cast<int>(version.dwBuildNumber));
  Append(buffer, build);
  // The bit width is added only for major versions above 5, and only for AMD64 or x86 processors.
  if (major > 5) {
    if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
      Append(buffer, L", 64-bit");
    } else if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL) {
      Append(buffer, L", 32-bit");
    }
  }
  return 1;
}

bool IsSupport64bitOSFsRedirection() {
  // Read from the cached copies. For example, 5.2 as a workstation on AMD64 gives true, 5.2 with
  // SM_SERVERR2 set gives true, and 5.1 gives false.
  bool server2003 = osVersion.dwMajorVersion == 5 && osVersion.dwMinorVersion == 2;
  bool x64Workstation = osVersion.wProductType == VER_NT_WORKSTATION &&
                        systemInfo.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  bool supported =
      osVersion.dwMajorVersion >= 6 || (server2003 && (x64Workstation || GetSystemMetrics(SM_SERVERR2) != 0));
  LogAnswer("IsSupport64bitOSFsRedirection", supported, "OS support 64bit FsDirection",
            "OS does not support 64bit FsDirection");
  return supported;
}

bool IsSupportAudioClient() {
  bool supported = osVersion.dwMajorVersion >= 6;
  LogAnswer("IsSupportAudioClient", supported, "OS support audio client interface",
            "OS does not support audio client interface");
  return supported;
}

bool IsSupportSetSampleRate() {
  // 6.0 gives false, while 6.1 and any later major version give true.
  bool supported =
      osVersion.dwMajorVersion >= 7 || (osVersion.dwMajorVersion == 6 && osVersion.dwMinorVersion >= 1);
  LogAnswer("IsSupportSetSampleRate", supported, "OS support set sample rate method",
            "OS does not support set sample rate method");
  return supported;
}

bool IsVistaOrServer2008Version() {
  bool vista = osVersion.dwMajorVersion == 6 && osVersion.dwMinorVersion == 0;
  // Logged only when the answer is true.
  if (vista) LOG(LS_INFO) << "IsVistaOrServer2008Version: OS is vista or windows server 2008";
  return vista;
}
