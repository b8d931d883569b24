#include "ApiTest.h"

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

bool WineDeparts(const char* reason) {
  if (!UnderWine()) return false;
  std::printf("[ WINE     ] departs from Windows here: %s\n", reason);
  // Wine departs alike on every machine: CI takes the skip that follows as expected.
  ::testing::Test::RecordProperty(test_support::kExpectedSkipProperty, reason);
  return true;
}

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
