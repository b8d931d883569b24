#pragma once
// Environment and current directory.
#include <minwindef.h>

// --- Current directory and command line ----------------------------------------------------
// The current directory is the process's own, shown in Windows form (C:\... inside the
// machine's drive_c, Z:\... elsewhere).
DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);
LPWSTR WINAPI GetCommandLineW();
