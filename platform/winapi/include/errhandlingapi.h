/*
 * Declares reading and setting the last error code that a failing call leaves.
 */
#pragma once
// GetLastError, SetLastError.
#include <minwindef.h>

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);
