// Built as system code is. It must fail at the POSIX header, which the compiler finds.
#include <windows.h>

#include <unistd.h>

int SystemSourceWithPosixHeader() { return static_cast<int>(GetCurrentProcessId()); }
