// A library that uses the Windows API from its own side of a module boundary, for the tests
// of what a program and the libraries it loads share. Plain C exports: the default on Linux,
// and all of them when none is marked on Windows.
#include <windows.h>

extern "C" {

HANDLE BoundaryCreateEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }
BOOL BoundarySetEvent(HANDLE event) { return SetEvent(event); }
DWORD BoundaryPoll(HANDLE object) { return WaitForSingleObject(object, 0); }
BOOL BoundaryCloseHandle(HANDLE handle) { return CloseHandle(handle); }
void BoundarySetLastError(DWORD code) { SetLastError(code); }
DWORD BoundaryGetLastError() { return GetLastError(); }

}  // extern "C"
