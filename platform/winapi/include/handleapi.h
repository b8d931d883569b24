/*
 * Declares handle closing and the all-bits-set invalid-handle value.
 */
#pragma once
// CloseHandle, INVALID_HANDLE_VALUE.
#include <minwindef.h>

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

BOOL WINAPI CloseHandle(HANDLE hObject);
