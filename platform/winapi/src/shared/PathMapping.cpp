/*
 * Turns Windows paths of the calling process into Linux paths through the machine's path map,
 * checks that a path names an existing directory, and turns the errno of a failed file operation
 * into a Windows last error.
 */
#include "shared/PathMapping.h"

#include "shared/TextConversion.h"

#include <machine/MachineDirectory.h>

#include <sys/stat.h>

#include <cerrno>

namespace winapi {

machine::PathMap CurrentPathMap() { return machine::PathMap(machine::MachineDirectory::Current()); }

std::string LinuxPath(LPCWSTR windowsPath) { return CurrentPathMap().ToLinux(ToUtf8(windowsPath)); }

std::string ExistingDirectory(LPCWSTR windowsPath) {
  // A null or empty argument is never looked up. Like a path that the map turns into an empty
  // string, it fails below with ERROR_PATH_NOT_FOUND.
  std::string path = windowsPath && *windowsPath ? LinuxPath(windowsPath) : std::string();
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    // A path that maps but fails stat reports ERROR_FILE_NOT_FOUND, whatever errno stat set.
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return std::string();
  }
  if (!S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return std::string();
  }
  return path;
}

void SetLastErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: SetLastError(ERROR_FILE_NOT_FOUND); break;
    case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
    // Refusals of every kind report ERROR_ACCESS_DENIED, including EISDIR for a directory used as
    // a file.
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: SetLastError(ERROR_ACCESS_DENIED); break;
    case EEXIST: SetLastError(ERROR_ALREADY_EXISTS); break;
    case ENOTEMPTY: SetLastError(ERROR_DIR_NOT_EMPTY); break;
    case ENOSPC: SetLastError(ERROR_DISK_FULL); break;
    case EMFILE:
    case ENFILE: SetLastError(ERROR_TOO_MANY_OPEN_FILES); break;
    case ENAMETOOLONG: SetLastError(ERROR_FILENAME_EXCED_RANGE); break;
    case EBUSY: SetLastError(ERROR_BUSY); break;
    case EINVAL: SetLastError(ERROR_INVALID_PARAMETER); break;
    case EXDEV: SetLastError(ERROR_NOT_SAME_DEVICE); break;
    // An errno with no case above, EIO for one, becomes ERROR_GEN_FAILURE.
    default: SetLastError(ERROR_GEN_FAILURE); break;
  }
}

}  // namespace winapi
