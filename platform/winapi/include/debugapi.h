/*
 * Sends narrow or wide text to a debugger and detects one.
 */
#pragma once
// Debugger output.
#include <minwindef.h>

void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
BOOL WINAPI IsDebuggerPresent();
