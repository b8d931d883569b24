#pragma once
// Processes, threads and tokens.
#include <minwindef.h>

// --- Process and thread ids ----------------------------------------------------------------
DWORD WINAPI GetCurrentProcessId();
DWORD WINAPI GetCurrentThreadId();
