#pragma once
// Environment and current directory.
#include <minwindef.h>

// --- Current directory and command line ----------------------------------------------------
// The current directory is the process's own, shown in Windows form (C:\... inside the
// machine's drive_c, Z:\... elsewhere).
DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);
LPWSTR WINAPI GetCommandLineW();
// The variable's value copied with its terminator; the size needed when the buffer is too
// small; 0 with ERROR_ENVVAR_NOT_FOUND when it is not set.
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
