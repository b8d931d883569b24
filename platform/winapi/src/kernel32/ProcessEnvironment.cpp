// The current directory and the command line of the process.
#include <windows.h>

#include "shared/PathMapping.h"
#include "shared/TextConversion.h"

#include <machine/CommandLine.h>
#include <machine/StateFile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  // The directory comes from the path map as a Windows path, not from getcwd.
  std::wstring current = winapi::ToWide(winapi::CurrentPathMap().CurrentDirectory());
  return winapi::CopyOut(current, lpBuffer, nBufferLength);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName || !*lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // ExistingDirectory turns the Windows path into an existing Linux directory. An empty result
  // returns FALSE here with no error set by this function.
  std::string path = winapi::ExistingDirectory(lpPathName);
  if (path.empty()) return FALSE;
  // chdir changes the directory for every thread of the process.
  if (::chdir(path.c_str()) != 0) {
    winapi::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

LPWSTR WINAPI GetCommandLineW() {
  // Built once from the arguments the process started with, quoted as Windows quotes them.
  static std::once_flag once;
  // Allocated once and never freed, so the returned pointer stays valid for the life of the
  // process.
  static std::wstring* line = nullptr;
  std::call_once(once, [] {
    // A process that CreateProcessAsUserW started has its command line as its starter gave it.
    if (const char* given = std::getenv("HALVETOR_COMMAND_LINE")) {
      line = new std::wstring(winapi::ToWide(std::string(given)));
      return;
    }
    std::string raw = machine::StateFile::ReadWhole("/proc/self/cmdline");
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < raw.size()) {
      // Each argument in /proc/self/cmdline ends with a NUL, and the final NUL adds no empty
      // argument.
      size_t end = raw.find('\0', start);
      if (end == std::string::npos) end = raw.size();
      arguments.push_back(raw.substr(start, end - start));
      start = end + 1;
    }
    line = new std::wstring(winapi::ToWide(machine::CommandLine::Join(arguments)));
  });
  return &(*line)[0];
}

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  // The name is converted to UTF-8 and looked up in the process environment; a null name reads as
  // not found.
  const char* value = lpName ? std::getenv(winapi::ToUtf8(lpName).c_str()) : nullptr;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return winapi::CopyOut(winapi::ToWide(std::string(value)), lpBuffer, nSize);
}
