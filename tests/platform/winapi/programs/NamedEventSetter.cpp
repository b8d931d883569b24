// Another process of the machine: opens the named event given and sets it. Exits with 0, or
// with the error that refused it.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return ERROR_INVALID_PARAMETER;
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
  if (!event) return static_cast<int>(GetLastError());
  BOOL set = SetEvent(event);
  CloseHandle(event);
  return set ? 0 : static_cast<int>(GetLastError());
}
