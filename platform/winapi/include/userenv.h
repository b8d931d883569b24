#pragma once
// The environment of a user's logon.
#include <windows.h>

// A block of wide "NAME=value" texts, each terminated, ending with an empty one; freed with
// DestroyEnvironmentBlock.
BOOL WINAPI CreateEnvironmentBlock(LPVOID* lpEnvironment, HANDLE hToken, BOOL bInherit);
BOOL WINAPI DestroyEnvironmentBlock(LPVOID lpEnvironment);
