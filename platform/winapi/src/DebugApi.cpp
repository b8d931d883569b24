// Temporary: debugger output is dropped until the machine keeps it.
#include <windows.h>

void WINAPI OutputDebugStringA(LPCSTR) {}
void WINAPI OutputDebugStringW(LPCWSTR) {}
BOOL WINAPI IsDebuggerPresent() { return FALSE; }
