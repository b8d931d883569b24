// Device I/O control on handles of device interfaces.
#include <windows.h>

BOOL WINAPI DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD lpBytesReturned, LPOVERLAPPED) {
  if (lpBytesReturned) *lpBytesReturned = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
