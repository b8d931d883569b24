#include "ApiTest.h"

#include <gtest/gtest-spi.h>

#include <cstdio>

#include "ExpectedSkip.h"

namespace api_test {

bool UnderWine() {
  // Wine's ntdll exports its version; Windows' does not. The look leaves the last error as
  // the test had it.
  static const bool wine = [] {
    DWORD error = GetLastError();
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    bool found = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    SetLastError(error);
    return found;
  }();
  return wine;
}

namespace {

// Prints why the rest of the test does not run here; the reason holds on every machine of
// the kind, so CI takes the skip that follows as expected.
bool SkipsHere(const char* marker, const char* reason) {
  std::printf("[ %-8s ] %s\n", marker, reason);
  ::testing::Test::RecordProperty(test_support::kExpectedSkipProperty, reason);
  return true;
}

// Runs the check with its failures kept out of the result; true when it failed.
bool FailsQuietly(const std::function<void()>& check) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter capture(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    check();
  }
  for (int i = 0; i < results.size(); ++i) {
    if (results.GetTestPartResult(i).failed()) return true;
  }
  return false;
}

}  // namespace

void WineDeparts(const char* reason, const std::function<void()>& check) {
  if (!UnderWine()) {
    check();
  } else if (FailsQuietly(check)) {
    std::printf("[ WINE     ] departs from Windows here: %s\n", reason);
  } else {
    ADD_FAILURE() << "Wine now agrees with Windows: remove the marker (" << reason << ")";
  }
}

void WineMayDepart(const char* reason, const std::function<void()>& check) {
  if (!UnderWine()) {
    check();
  } else if (FailsQuietly(check)) {
    std::printf("[ WINE     ] departed from Windows this time: %s\n", reason);
  }
}

bool WineCannotRun(const char* reason) { return UnderWine() && SkipsHere("WINE", reason); }

bool LayerRefusesWhereWindowsFaults(const char* reason) {
  return !OnLayer() && SkipsHere("WINDOWS", reason);
}

bool CRuntimeDiffers(const char* reason) { return !OnLayer() && SkipsHere("MSVCRT", reason); }

std::string Contents(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

}  // namespace api_test
