#pragma once
// The loader: LoadLibraryW, GetProcAddress, FreeLibrary, module names. A library's Windows
// name is its file name (Morvane.dll); "kernel32.dll" is built in.
#include <minwindef.h>

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
