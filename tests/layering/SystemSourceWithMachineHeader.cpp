// Built as a system library is: against winapi alone. It must fail at the second include.
#include <windows.h>

#include <machine/Machine.h>

int SystemSourceWithMachineHeader() { return static_cast<int>(GetCurrentProcessId()); }
