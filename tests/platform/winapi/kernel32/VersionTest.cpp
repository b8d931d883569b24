// The Windows version, processor and product type the machine is configured with.
#include <windows.h>

#include <machine/WindowsVersion.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "TempMachine.h"

namespace {

// Adds nothing to test_support::MachineTest; the only change these tests make to the machine is
// through machine::WriteWindowsVersion.
class VersionTest : public test_support::MachineTest {};

// With nothing written, the machine must report 10.0, a build of at least 10240, the NT platform,
// a workstation with no service pack text, an x64 processor and a SM_SERVERR2 of 0.
TEST_F(VersionTest, DefaultIsACurrentWindows10Workstation) {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // The extended record is passed through the basic pointer type; the size field set above is what
  // tells GetVersionExW to fill the extended layout.
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version)));
  EXPECT_EQ(version.dwMajorVersion, 10u);
  EXPECT_EQ(version.dwMinorVersion, 0u);
  EXPECT_GE(version.dwBuildNumber, 10240u);
  EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(version.wProductType, VER_NT_WORKSTATION);
  EXPECT_STREQ(version.szCSDVersion, L"");
  SYSTEM_INFO info = {};
  GetNativeSystemInfo(&info);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
}

TEST_F(VersionTest, ReportsTheConfiguredVersion) {
  // One configuration; servicePack is both written and the exact szCSDVersion expected back.
  struct Case {
    uint32_t major, minor, build;
    const wchar_t* servicePack;
    uint16_t spMajor, suites;
    uint8_t productType;
  } cases[] = {
      {5, 0, 2195, L"Service Pack 4", 4, VER_SUITE_ENTERPRISE, VER_NT_SERVER},
      {5, 1, 2600, L"Service Pack 3", 3, VER_SUITE_PERSONAL | VER_SUITE_SINGLEUSERTS, VER_NT_WORKSTATION},
      {6, 1, 7601, L"Service Pack 1", 1, VER_SUITE_SINGLEUSERTS, VER_NT_WORKSTATION},
      {10, 0, 20348, L"", 0, VER_SUITE_TERMINAL, VER_NT_DOMAIN_CONTROLLER},
  };
  for (const Case& c : cases) {
    machine::WindowsVersion configured;
    configured.major = c.major;
    configured.minor = c.minor;
    configured.build = c.build;
    configured.servicePack = c.servicePack;
    configured.servicePackMajor = c.spMajor;
    configured.suiteMask = c.suites;
    configured.productType = c.productType;
    // Nothing is read before this write, so each read below can only reflect the case just
    // written.
    machine::WriteWindowsVersion(configured);

    OSVERSIONINFOEXW extended = {};
    extended.dwOSVersionInfoSize = sizeof(extended);
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&extended)));
    EXPECT_EQ(extended.dwMajorVersion, c.major);
    EXPECT_EQ(extended.dwMinorVersion, c.minor);
    EXPECT_EQ(extended.dwBuildNumber, c.build);
    EXPECT_STREQ(extended.szCSDVersion, c.servicePack);
    EXPECT_EQ(extended.wServicePackMajor, c.spMajor);
    EXPECT_EQ(extended.wSuiteMask, c.suites);
    EXPECT_EQ(extended.wProductType, c.productType);

    // The basic record carries the same version.
    OSVERSIONINFOW basic = {};
    basic.dwOSVersionInfoSize = sizeof(basic);
    // The basic record has no service pack numbers, suite mask or product type, so only the fields
    // it shares with the extended record are compared.
    ASSERT_TRUE(GetVersionExW(&basic));
    EXPECT_EQ(basic.dwMajorVersion, c.major);
    EXPECT_EQ(basic.dwMinorVersion, c.minor);
    EXPECT_STREQ(basic.szCSDVersion, c.servicePack);
  }
}

// szCSDVersion holds 128 wide characters, so 300 configured characters come back as 127 plus the
// terminator: the text is cut rather than the call refused.
TEST_F(VersionTest, LongServicePackTextIsCutToTheRecord) {
  machine::WindowsVersion configured;
  configured.servicePack = std::wstring(300, L'x');
  machine::WriteWindowsVersion(configured);
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  ASSERT_TRUE(GetVersionExW(&version));
  // Building a std::wstring reads up to the terminator, so a length of exactly 127 also shows the
  // text ended inside the record.
  EXPECT_EQ(std::wstring(version.szCSDVersion), std::wstring(127, L'x'));
}

// A size field one byte short is refused with ERROR_INSUFFICIENT_BUFFER; a configured queryError
// is then reported as the last error even with a correct size.
TEST_F(VersionTest, Failures) {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version) - 1;
  EXPECT_FALSE(GetVersionExW(&version));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  machine::WindowsVersion configured;
  configured.queryError = ERROR_ACCESS_DENIED;
  machine::WriteWindowsVersion(configured);
  // The size is restored, so the second failure can only come from queryError.
  version.dwOSVersionInfoSize = sizeof(version);
  EXPECT_FALSE(GetVersionExW(&version));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(VersionTest, ProcessorArchitectures) {
  struct Case {
    uint16_t architecture;
    DWORD processorType;
  } cases[] = {
      {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_PENTIUM},
      {PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_AMD_X8664},
      {PROCESSOR_ARCHITECTURE_IA64, PROCESSOR_INTEL_IA64},
  };
  // Each architecture must come with its matching processor type, and GetSystemInfo must agree on
  // the architecture.
  for (const Case& c : cases) {
    machine::WindowsVersion configured;
    configured.processorArchitecture = c.architecture;
    machine::WriteWindowsVersion(configured);
    // Fresh zeroed records each case, so no value left by an earlier case can satisfy the checks.
    SYSTEM_INFO native = {}, info = {};
    GetNativeSystemInfo(&native);
    GetSystemInfo(&info);
    EXPECT_EQ(native.wProcessorArchitecture, c.architecture);
    EXPECT_EQ(native.dwProcessorType, c.processorType);
    EXPECT_EQ(info.wProcessorArchitecture, c.architecture);
    EXPECT_GE(native.dwNumberOfProcessors, 1u);
    EXPECT_EQ(native.dwPageSize, 4096u);
  }
}

TEST_F(VersionTest, ProductTypeAndServerR2) {
  machine::WindowsVersion configured;
  configured.major = 6;
  configured.minor = 1;
  configured.edition = PRODUCT_ULTIMATE;
  machine::WriteWindowsVersion(configured);
  // The start value is not PRODUCT_ULTIMATE, so the first check passes only if GetProductInfo
  // wrote the result.
  DWORD type = 0xffff;
  EXPECT_TRUE(GetProductInfo(6, 1, 0, 0, &type));
  EXPECT_EQ(type, static_cast<DWORD>(PRODUCT_ULTIMATE));
  // Asking about 5.1 when 6.1 is configured fails, and the call still writes PRODUCT_UNDEFINED
  // over the earlier result.
  EXPECT_FALSE(GetProductInfo(5, 1, 0, 0, &type));
  EXPECT_EQ(type, static_cast<DWORD>(PRODUCT_UNDEFINED));

  machine::WindowsVersion r2;
  r2.major = 5;
  r2.minor = 2;
  r2.build = 3790;
  r2.serverR2 = true;
  machine::WriteWindowsVersion(r2);
  // With serverR2 set, SM_SERVERR2 reports the configured build, 3790 here, instead of 0.
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 3790);
}

// A program that looks these up by name at run time must reach the very functions this test links
// to.
TEST_F(VersionTest, Kernel32ExportsTheRunTimeLookups) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "GetNativeSystemInfo")),
            reinterpret_cast<void*>(&GetNativeSystemInfo));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "GetProductInfo")),
            reinterpret_cast<void*>(&GetProductInfo));
}

// A copy of the probe program, beside the manifest text given (none when empty), run once.
std::string VersionSeenWith(const std::string& directory, const std::string& manifest) {
  namespace fs = std::filesystem;
  // The probe is copied under the machine's directory so a manifest can sit beside it without
  // touching the build output.
  fs::path program = fs::path(directory) / "probe" / "VersionProbe.exe";
  fs::create_directories(program.parent_path());
  fs::copy_file(fs::path(HALVETOR_BIN_DIR) / "VersionProbe.exe", program, fs::copy_options::overwrite_existing);
  fs::path sidecar = program.string() + ".manifest";
  // Removing the old sidecar first keeps an earlier case's manifest from applying to a case with
  // none.
  fs::remove(sidecar);
  if (!manifest.empty()) std::ofstream(sidecar) << manifest;
  std::string seen;
  // Only the first line of output, at most 63 characters, is kept; if popen fails or nothing is
  // printed the result is empty and the caller's comparison fails.
  if (FILE* output = ::popen(program.c_str(), "r")) {
    char line[64] = {};
    // fgets keeps the newline, which is why every expected version ends in "\n".
    if (std::fgets(line, sizeof line, output)) seen = line;
    ::pclose(output);
  }
  return seen;
}

// ids is pasted in as it is, so several supportedOS elements are passed as one concatenated
// string.
std::string CompatibilityManifest(const std::string& ids) {
  return "<?xml version=\"1.0\"?><assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
         "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"><application>" +
         ids + "</application></compatibility></assembly>";
}

// The probe prints major.minor.build; the cases show the reported version capped by the newest
// supportedOS declared: none or only windows7 gives 6.2.9200, adding windows81 gives 6.3.9600, and
// windows10 gives 10.0.19045.
TEST_F(VersionTest, ProgramsSeeTheNewestWindowsTheirManifestDeclares) {
  const std::string windows10 = "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>";
  const std::string windows81 = "<supportedOS Id=\"{1F676C76-80E1-4239-95BB-83D0F6D0DA78}\"/>";
  const std::string windows7 = "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>";
  struct Case {
    std::string manifest;
    const char* seen;
  } cases[] = {
      {"", "6.2.9200\n"},
      {CompatibilityManifest(windows7), "6.2.9200\n"},
      {CompatibilityManifest(windows7 + windows81), "6.3.9600\n"},
      {CompatibilityManifest(windows81 + windows10), "10.0.19045\n"},
  };
  // Streaming the manifest into the failure message tells the failing case apart.
  for (const Case& c : cases) EXPECT_EQ(VersionSeenWith(machine_.Directory(), c.manifest), c.seen) << c.manifest;

  // Windows older than 8.1 is reported as it is, manifest or not.
  machine::WindowsVersion win7;
  win7.major = 6;
  win7.minor = 1;
  win7.build = 7601;
  machine::WriteWindowsVersion(win7);
  // Only the empty manifest is tried; with 6.1.7601 configured it sees 6.1.7601 rather than
  // 6.2.9200.
  EXPECT_EQ(VersionSeenWith(machine_.Directory(), ""), "6.1.7601\n");
}

TEST_F(VersionTest, TheServiceDeclaresWindows10) {
  // If the file cannot be read the manifest is empty and the probe reports 6.2.9200, so this check
  // also fails when the service's manifest is absent.
  std::ifstream file(std::string(HALVETOR_BIN_DIR) + "/HalvetorService.exe.manifest");
  std::string manifest((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(VersionSeenWith(machine_.Directory(), manifest), "10.0.19045\n");
}

}  // namespace
