#include "PathHelpers.h"

#include <windows.h>

namespace {

const DWORD kModulePathChars = 260;

}  // namespace

std::wstring GetModuleFilePath() {
  WCHAR path[kModulePathChars] = {};
  DWORD length = GetModuleFileNameW(NULL, path, kModulePathChars);
  // A path that filled the buffer was cut short.
  if (length == 0 || length >= kModulePathChars) return std::wstring();
  return std::wstring(path, length);
}
