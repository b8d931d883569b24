#pragma once
// Windows paths of the calling process on its machine.
#include <windows.h>

#include <machine/PathMap.h>

#include <string>

namespace winapi {

machine::PathMap CurrentPathMap();
// The Linux path of a Windows path; empty when it names no drive of the machine.
std::string LinuxPath(LPCWSTR windowsPath);
// The Linux path of an existing directory; empty, with the last error set as Windows sets it
// (ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY), when it is none.
std::string ExistingDirectory(LPCWSTR windowsPath);
// Sets the last error for a failed file operation from its errno.
void SetLastErrorFromErrno(int error);

}  // namespace winapi
