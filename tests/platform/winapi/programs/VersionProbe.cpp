// Prints the Windows version this program sees: "major.minor.build".
#include <windows.h>

#include <cstdio>

int wmain(int, wchar_t**) {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // The size field must be set before the call; if the call fails, the program exits with 1.
  if (!GetVersionExW(&version)) return 1;
  // Each DWORD is cast to unsigned long so it matches %lu.
  std::printf("%lu.%lu.%lu\n", static_cast<unsigned long>(version.dwMajorVersion),
              static_cast<unsigned long>(version.dwMinorVersion), static_cast<unsigned long>(version.dwBuildNumber));
  return 0;
}
