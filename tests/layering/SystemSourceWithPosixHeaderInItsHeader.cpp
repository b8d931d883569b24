// Built as system code is. It must fail at the POSIX header that its own header includes.
#include <windows.h>

#include "SystemHeaderWithPosixHeader.h"

int SystemSourceWithPosixHeaderInItsHeader() { return static_cast<int>(GetCurrentProcessId()); }
