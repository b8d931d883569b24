// The OS version probe: the edition's name and the yes/no questions, for the versions
// the machine is configured with.
#include <windows.h>

#include <machine/WindowsVersion.h>
#include <talk_base/LogCapture.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempMachine.h"
#include "common/WinVersion.h"

namespace {

// One table row: the version fields the probe reads, in the order the case tables list them.
struct Windows {
  uint32_t major, minor, build;
  uint8_t productType;
  uint16_t suites;
  uint16_t architecture;
  uint32_t edition;
  const wchar_t* servicePack;
  bool serverR2;
};

// Fills a WindowsVersion from a row, moving suites into suiteMask and architecture into
// processorArchitecture; queryError keeps its default, so the configured query succeeds.
machine::WindowsVersion Configured(const Windows& w) {
  machine::WindowsVersion version;
  version.major = w.major;
  version.minor = w.minor;
  version.build = w.build;
  version.productType = w.productType;
  version.suiteMask = w.suites;
  version.processorArchitecture = w.architecture;
  version.edition = w.edition;
  version.servicePack = w.servicePack;
  version.serverR2 = w.serverR2;
  return version;
}

// Short names for the platform constants keep each table row on one line.
const uint8_t kWorkstation = VER_NT_WORKSTATION;
const uint8_t kServer = VER_NT_SERVER;
const uint16_t kX86 = PROCESSOR_ARCHITECTURE_INTEL;
const uint16_t kX64 = PROCESSOR_ARCHITECTURE_AMD64;
const uint16_t kIa64 = PROCESSOR_ARCHITECTURE_IA64;

class WinVersionTest : public test_support::MachineTest {
 protected:
  // Installs the row as the machine's version, then asks GetOSDisplayString to fill a zeroed
  // buffer, so a call that writes nothing comes back as an empty string; the return value goes to
  // result only when one is passed.
  std::wstring DisplayString(const Windows& w, int* result = nullptr) {
    machine::WriteWindowsVersion(Configured(w));
    WCHAR text[kOSDisplayStringChars] = {};
    int answer = GetOSDisplayString(text);
    if (result) *result = answer;
    return text;
  }
};

TEST_F(WinVersionTest, DisplayStrings) {
  struct Case {
    Windows windows;
    const wchar_t* expected;
  } cases[] = {
      {{6, 1, 7601, kWorkstation, 0, kX64, PRODUCT_ULTIMATE, L"Service Pack 1", false},
       L"Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit"},
      {{6, 0, 6000, kWorkstation, 0, kX86, PRODUCT_HOME_PREMIUM, L"", false},
       L"Microsoft Windows Vista Home Premium Edition (build 6000), 32-bit"},
      {{6, 0, 6002, kServer, 0, kX64, PRODUCT_DATACENTER_SERVER, L"Service Pack 2", false},
       L"Microsoft Windows Server 2008 Datacenter Edition Service Pack 2 (build 6002), 64-bit"},
      {{6, 1, 7600, kServer, 0, kX64, PRODUCT_ENTERPRISE_SERVER, L"", false},
       L"Microsoft Windows Server 2008 R2 Enterprise Edition (build 7600), 64-bit"},
      {{6, 1, 7600, kServer, 0, kX64, PRODUCT_SMALLBUSINESS_SERVER_PREMIUM, L"", false},
       L"Microsoft Windows Server 2008 R2 Small Business Server Premium Edition (build 7600), 64-bit"},
      // From 6.2 on no version name, only the edition.
      {{6, 2, 9200, kWorkstation, 0, kX64, PRODUCT_ULTIMATE, L"", false},
       L"Microsoft Ultimate Edition (build 9200), 64-bit"},
      // Product types without a name add nothing; processors other than x86 and x64 no width.
      {{6, 1, 7600, kWorkstation, 0, kIa64, PRODUCT_HOME_BASIC_N, L"", false}, L"Microsoft Windows 7  (build 7600)"},
      {{6, 0, 6001, kWorkstation, 0, kX64, PRODUCT_BUSINESS_N, L"", false},
       L"Microsoft Windows Vista  (build 6001), 64-bit"},
      {{10, 0, 19045, kWorkstation, 0, kX64, PRODUCT_PROFESSIONAL, L"", false}, L"Microsoft  (build 19045), 64-bit"},
      {{5, 2, 3790, kServer, 0, kX86, 0, L"Service Pack 2", true},
       L"Microsoft Windows Server 2003 R2, Standard Edition Service Pack 2 (build 3790)"},
      {{5, 2, 3790, kWorkstation, 0, kX64, 0, L"Service Pack 2", false},
       L"Microsoft Windows XP Professional x64 Edition Service Pack 2 (build 3790)"},
      {{5, 2, 3790, kServer, VER_SUITE_ENTERPRISE, kX64, 0, L"", false},
       L"Microsoft Windows Server 2003, Enterprise x64 Edition (build 3790)"},
      {{5, 2, 3790, kServer, VER_SUITE_DATACENTER, kX64, 0, L"", false},
       L"Microsoft Windows Server 2003, Datacenter x64 Edition (build 3790)"},
      {{5, 2, 3790, kServer, 0, kX64, 0, L"", false}, L"Microsoft Windows Server 2003, Standard x64 Edition (build 3790)"},
      {{5, 2, 3790, kServer, VER_SUITE_DATACENTER, kIa64, 0, L"", false},
       L"Microsoft Windows Server 2003, Datacenter Edition for Itanium-based Systems (build 3790)"},
      {{5, 2, 3790, kServer, VER_SUITE_ENTERPRISE, kIa64, 0, L"", false},
       L"Microsoft Windows Server 2003, Enterprise Edition for Itanium-based Systems (build 3790)"},
      // An Itanium server without either suite bit: no edition.
      {{5, 2, 3790, kServer, VER_SUITE_BLADE, kIa64, 0, L"", false}, L"Microsoft Windows Server 2003,  (build 3790)"},
      {{5, 2, 3790, kServer, VER_SUITE_COMPUTE_SERVER | VER_SUITE_DATACENTER, kX86, 0, L"", false},
       L"Microsoft Windows Server 2003, Compute Cluster Edition (build 3790)"},
      {{5, 2, 3790, kServer, VER_SUITE_DATACENTER | VER_SUITE_ENTERPRISE, kX86, 0, L"", false},
       L"Microsoft Windows Server 2003, Datacenter Edition (build 3790)"},
      {{5, 2, 3790, kServer, VER_SUITE_ENTERPRISE | VER_SUITE_BLADE, kX86, 0, L"", false},
       L"Microsoft Windows Server 2003, Enterprise Edition (build 3790)"},
      {{5, 2, 3790, kServer, VER_SUITE_BLADE, kX86, 0, L"", false},
       L"Microsoft Windows Server 2003, Web Edition (build 3790)"},
      {{5, 2, 3790, kServer, VER_SUITE_STORAGE_SERVER, kX86, 0, L"", false},
       L"Microsoft Windows Storage Server 2003Standard Edition (build 3790)"},
      {{5, 1, 2600, kWorkstation, VER_SUITE_PERSONAL, kX86, 0, L"Service Pack 3", false},
       L"Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
      {{5, 1, 2600, kWorkstation, 0, kX86, 0, L"Service Pack 2", false},
       L"Microsoft Windows XP Professional Service Pack 2 (build 2600)"},
      {{5, 0, 2195, kWorkstation, 0, kX86, 0, L"Service Pack 4", false},
       L"Microsoft Windows 2000 Professional Service Pack 4 (build 2195)"},
      {{5, 0, 2195, kServer, VER_SUITE_DATACENTER, kX86, 0, L"", false},
       L"Microsoft Windows 2000 Datacenter Server (build 2195)"},
      {{5, 0, 2195, kServer, VER_SUITE_ENTERPRISE, kX86, 0, L"", false},
       L"Microsoft Windows 2000 Advanced Server (build 2195)"},
      {{5, 0, 2195, kServer, 0, kX86, 0, L"", false}, L"Microsoft Windows 2000 Server (build 2195)"},
  };
  for (const Case& c : cases) {
    // result starts at 0, so a call that never sets it fails the check against 1.
    int result = 0;
    EXPECT_EQ(DisplayString(c.windows, &result), c.expected);
    EXPECT_EQ(result, 1);
  }
}

// Everything except the product type stays fixed at build 7601, x64 workstation, no service pack,
// so only the edition between the fixed prefix and suffix changes. A row with an empty edition
// expects two blanks, because the prefix already ends with one.
TEST_F(WinVersionTest, EachProductTypeNamesItsEdition) {
  struct Case {
    uint32_t productType;  // the platform's value
    const wchar_t* edition;
  } cases[] = {
      {1, L"Ultimate Edition"},
      {2, L"Home Basic Edition"},
      {3, L"Home Premium Edition"},
      {4, L"Enterprise Edition"},
      {5, L""},
      {6, L"Business Edition"},
      {7, L"Standard Edition"},
      {8, L"Datacenter Edition"},
      {9, L"Small Business Server"},
      {10, L"Enterprise Edition"},
      {11, L"Starter Edition"},
      {12, L"Datacenter Edition (core installation)"},
      {13, L"Standard Edition (core installation)"},
      {14, L"Enterprise Edition (core installation)"},
      {15, L"Enterprise Edition for Itanium-based Systems"},
      {16, L""},
      {17, L"Web Server Edition"},
      {18, L"Cluster Server Edition"},
      {19, L""},
      {25, L"Small Business Server Premium Edition"},
  };
  for (const Case& c : cases) {
    // Tags any failure with the product type, since all rows share one expectation line.
    SCOPED_TRACE(c.productType);
    EXPECT_EQ(DisplayString({6, 1, 7601, kWorkstation, 0, kX64, c.productType, L"", false}),
              std::wstring(L"Microsoft Windows 7 ") + c.edition + L" (build 7601), 64-bit");
  }
}

TEST_F(WinVersionTest, UnsupportedSystemsWriteNothing) {
  // Major version 4 is below what the probe handles.
  const Windows nt4 = {4, 0, 1381, kServer, 0, kX86, 0, L"Service Pack 6", false};
  // Starting at 1 proves that the 0 checked below was written by the call.
  int result = 1;
  // Capture has to begin before the call so that the notice printed on standard output is caught.
  testing::internal::CaptureStdout();
  EXPECT_EQ(DisplayString(nt4, &result), L"");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "This sample does not support this version of Windows.\n");
  EXPECT_EQ(result, 0);
}

TEST_F(WinVersionTest, FailedVersionQueryIsLogged) {
  machine::WindowsVersion failing;
  // A set queryError makes the version query fail instead of returning the configured fields.
  failing.queryError = ERROR_INVALID_SERVICE_CONTROL;
  machine::WriteWindowsVersion(failing);
  talk_base::LogCapture log;
  // Pre-filled with "x" so the check below shows that the failed call leaves the buffer untouched
  // while still returning 1.
  WCHAR text[kOSDisplayStringChars] = {L'x', L'\0'};
  EXPECT_EQ(GetOSDisplayString(text), 1);
  EXPECT_STREQ(text, L"x");
  // The logged error is the configured code written in hexadecimal.
  EXPECT_TRUE(log.Contains("GetOSDisplayString: get OS versionex info fail: err[0X41C]"));

  log.Clear();
  // GetOSVersion fails on the same query; the audio-client answer is then false, as it is before
  // any read.
  GetOSVersion();
  EXPECT_TRUE(log.Contains("GetOSVersion: get OS version information fail"));
  EXPECT_FALSE(IsSupportAudioClient());
}

TEST_F(WinVersionTest, GetOSVersionLogsTheEdition) {
  machine::WriteWindowsVersion(Configured({6, 1, 7601, kWorkstation, 0, kX64, PRODUCT_ULTIMATE, L"Service Pack 1", false}));
  talk_base::LogCapture log;
  // GetOSVersion logs the same text that GetOSDisplayString builds for this row in DisplayStrings.
  GetOSVersion();
  EXPECT_TRUE(log.Contains(
      "GetOSVersion: OS Version is: Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit"));
}

TEST_F(WinVersionTest, YesNoQuestions) {
  // Boundaries: 64-bit redirection needs 5.2 on an x64 workstation, or an R2 server even on x86,
  // or 6.0 and later; the audio client starts at 6.0 and sample rates at 6.1, and only 6.0 counts
  // as Vista or Server 2008.
  struct Case {
    Windows windows;
    bool fsRedirection, audioClient, sampleRate, vista;
  } cases[] = {
      {{5, 0, 2195, kWorkstation, 0, kX86, 0, L"", false}, false, false, false, false},
      {{5, 1, 2600, kWorkstation, 0, kX86, 0, L"", false}, false, false, false, false},
      {{5, 2, 3790, kServer, 0, kX86, 0, L"", false}, false, false, false, false},
      {{5, 2, 3790, kServer, 0, kX64, 0, L"", false}, false, false, false, false},
      {{5, 2, 3790, kWorkstation, 0, kX64, 0, L"", false}, true, false, false, false},
      {{5, 2, 3790, kServer, 0, kX86, 0, L"", true}, true, false, false, false},
      {{6, 0, 6000, kWorkstation, 0, kX86, 0, L"", false}, true, true, false, true},
      {{6, 0, 6001, kServer, 0, kX64, 0, L"", false}, true, true, false, true},
      {{6, 1, 7601, kWorkstation, 0, kX64, 0, L"", false}, true, true, true, false},
      {{6, 2, 9200, kWorkstation, 0, kX64, 0, L"", false}, true, true, true, false},
      {{10, 0, 19045, kWorkstation, 0, kX64, 0, L"", false}, true, true, true, false},
  };
  for (const Case& c : cases) {
    // Written before each read so that every row starts from its own version.
    machine::WriteWindowsVersion(Configured(c.windows));
    // The questions answer from the version GetOSVersion last read, so each row reads it first.
    GetOSVersion();
    // Only labels failures, for example "5.2".
    std::string version = std::to_string(c.windows.major) + "." + std::to_string(c.windows.minor);
    // Created after GetOSVersion so that the checks see the questions' own log lines.
    talk_base::LogCapture log;
    EXPECT_EQ(IsSupport64bitOSFsRedirection(), c.fsRedirection) << version;
    EXPECT_EQ(IsSupportAudioClient(), c.audioClient) << version;
    EXPECT_EQ(IsSupportSetSampleRate(), c.sampleRate) << version;
    EXPECT_EQ(IsVistaOrServer2008Version(), c.vista) << version;
    EXPECT_TRUE(log.Contains(c.fsRedirection ? "IsSupport64bitOSFsRedirection: OS support 64bit FsDirection"
                                             : "IsSupport64bitOSFsRedirection: OS does not support 64bit FsDirection"));
    EXPECT_TRUE(log.Contains(c.audioClient ? "IsSupportAudioClient: OS support audio client interface"
                                           : "IsSupportAudioClient: OS does not support audio client interface"));
    EXPECT_TRUE(log.Contains(c.sampleRate ? "IsSupportSetSampleRate: OS support set sample rate method"
                                          : "IsSupportSetSampleRate: OS does not support set sample rate method"));
    // The Vista question logs its line only when the answer is true, so the line's presence is
    // compared with the flag.
    EXPECT_EQ(log.Contains("IsVistaOrServer2008Version: OS is vista or windows server 2008"), c.vista) << version;
  }
}

// The answers stay in the process once read, so the check runs in a child process that exits 0
// only when all four are false.
TEST(WinVersionFreshTest, AnswersAreFalseUntilTheVersionIsRead) {
  // A fresh process, so that no earlier test has read the version.
  std::string style = GTEST_FLAG_GET(death_test_style);
  // The threadsafe style starts the child by re-running the test binary, so nothing read earlier
  // in this process carries over; the previous style is restored afterwards.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern means nothing on standard error is required.
  EXPECT_EXIT(
      {
        bool any;
        {
          test_support::TempMachine machine;  // for the log lines' debugger output
          any = IsSupport64bitOSFsRedirection() || IsSupportAudioClient() || IsSupportSetSampleRate() ||
                IsVistaOrServer2008Version();
        }
        std::exit(any ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  // Restored so that later death tests in this binary keep the configured style.
  GTEST_FLAG_SET(death_test_style, style);
}

// The probe's line as a program copied beside the given manifest (none: without one) logs it.
std::string ProbeLineWith(const test_support::TempMachine& machine, const std::string& manifest) {
  namespace fs = std::filesystem;
  // A private copy of the probe in the temporary machine's directory lets a sidecar manifest be
  // placed beside it or removed.
  fs::path program = fs::path(machine.Directory()) / "probe" / "OsVersionProbe.exe";
  fs::create_directories(program.parent_path());
  fs::copy_file(fs::path(HALVETOR_BIN_DIR) / "OsVersionProbe.exe", program, fs::copy_options::overwrite_existing);
  // The sidecar is the program path with ".manifest" appended, e.g. OsVersionProbe.exe.manifest.
  fs::path sidecar = program.string() + ".manifest";
  // Removes any manifest an earlier call left, so the empty argument really runs without one.
  fs::remove(sidecar);
  if (!manifest.empty()) fs::copy_file(manifest, sidecar);
  // Cleared so that only this run's debug output is searched.
  machine->ClearDebugOutput();
  // A nonzero exit status fails the test, but the output is still searched.
  EXPECT_EQ(std::system(program.c_str()), 0);
  std::string output = machine->DebugOutput();
  size_t at = output.find("OS Version is: ");
  // Takes the text from the marker up to, not including, the next newline. With no newline, find
  // gives npos and substr takes the rest; a missing marker gives an empty string.
  return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

class OsVersionManifestTest : public test_support::MachineTest {};

TEST_F(OsVersionManifestTest, TheServicesManifestLetsTheProbeSeeWindows10) {
  std::string manifest = std::string(HALVETOR_BIN_DIR) + "/HalvetorService.exe.manifest";
  // Both expected lines have an empty edition part, like the 10.0 row of DisplayStrings.
  EXPECT_EQ(ProbeLineWith(machine_, manifest), "OS Version is: Microsoft  (build 19045), 64-bit");
  // Without a manifest Windows 10 presents itself as Windows 8.
  EXPECT_EQ(ProbeLineWith(machine_, ""), "OS Version is: Microsoft  (build 9200), 64-bit");
}

}  // namespace
