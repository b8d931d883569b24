// Tick counts: milliseconds of the monotonic clock, which starts with the system.
#include <windows.h>

#include <chrono>

ULONGLONG WINAPI GetTickCount64() {
  auto since_start = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}

DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
