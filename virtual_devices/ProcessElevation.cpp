#include "ProcessElevation.h"

#include <windows.h>

bool IsProcessElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD returned = 0;
  bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &returned) &&
                  elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}
