// Files and directories over POSIX files, with Windows paths mapped to the machine.
#include <windows.h>

#include "kernel32/DeviceObject.h"
#include "kernel32/FileObject.h"
#include "shared/PathMapping.h"
#include "shared/StoreFailures.h"
#include "shared/TextConversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using winapi::FileObject;

// Sets ERROR_INVALID_HANDLE on a miss, so callers only need to return FALSE.
std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  auto file = winapi::LookupHandleAs<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Returns FALSE so callers can write "return FailErrno(errno)" in one step.
BOOL FailErrno(int error) {
  winapi::SetLastErrorFromErrno(error);
  return FALSE;
}

bool Exists(const std::string& path, struct stat* info) { return ::stat(path.c_str(), info) == 0; }

bool ParentExists(const std::string& path) {
  // A path with no slash, or whose only slash is the leading root slash, counts as having a
  // parent; otherwise the part before the last slash must exist as a directory, for example "/a"
  // for "/a/b".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  struct stat info;
  return ::stat(path.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The Linux path of a Windows path whose last name may not exist yet; sets the error and
// returns empty when the path cannot exist (no such drive or directory).
std::string MapForAccess(LPCWSTR name) {
  // Null and empty names are both reported as ERROR_PATH_NOT_FOUND.
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::string();
  }
  std::string path = winapi::LinuxPath(name);
  if (path.empty() || !ParentExists(path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::string();
  }
  return path;
}

// The error for a name that does not exist: its directory missing, or only the name.
void SetMissingError(const std::string& path) {
  // For "/a/b" with "/a" present the name alone is missing (ERROR_FILE_NOT_FOUND); with "/a"
  // absent the directory is missing (ERROR_PATH_NOT_FOUND).
  SetLastError(ParentExists(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

// The file position an overlapped record names; callers without one use the file pointer.
off_t OverlappedOffset(LPOVERLAPPED overlapped) {
  if (!overlapped) return 0;
  // OffsetHigh forms the upper 32 bits: OffsetHigh 1 with Offset 0 names position 4294967296.
  return static_cast<off_t>(overlapped->u.s.Offset | (static_cast<uint64_t>(overlapped->u.s.OffsetHigh) << 32));
}

// Every transfer completes before the call returns; the record says so.
void Complete(LPOVERLAPPED overlapped, DWORD bytes) {
  if (!overlapped) return;
  // Internal 0 is the completed status, and InternalHigh carries the byte count that the caller
  // can read back from the record.
  overlapped->Internal = 0;
  overlapped->InternalHigh = bytes;
}

// The Linux path of a name that must exist; empty, with the error set, when it does not.
std::string MapExisting(LPCWSTR name, struct stat* info) {
  std::string path = MapForAccess(name);
  if (path.empty()) return path;
  if (!Exists(path, info)) {
    SetMissingError(path);
    return std::string();
  }
  return path;
}

// Read-only is judged only by the owner's write bit; group and other bits are not looked at.
bool ReadOnly(const struct stat& info) { return !(info.st_mode & S_IWUSR); }

bool CopyContents(const std::string& from, const std::string& to, bool failIfExists) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    winapi::SetLastErrorFromErrno(errno);
    return false;
  }
  struct stat info;
  ::fstat(in, &info);
  // The new file takes the source's permission bits; with O_EXCL an existing target fails as
  // EEXIST, otherwise O_TRUNC empties it.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0),
                   info.st_mode & 0777);
  if (out < 0) {
    int error = errno;
    ::close(in);
    if (error == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else winapi::SetLastErrorFromErrno(error);
    return false;
  }
  // Copies in 64 KiB chunks; both loops retry on EINTR, and the inner loop keeps writing until a
  // partial write has put out the whole chunk.
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A read of 0 is end of file and ends the copy successfully; a negative read is a failure.
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  // The error is taken from errno before the descriptors are closed, so close cannot overwrite it.
  if (!ok) winapi::SetLastErrorFromErrno(errno);
  ::close(in);
  ::close(out);
  return ok;
}

// The pointer and size functions with 64-bit values; the 32-bit calls rest on them.
BOOL SeekFile(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
             : dwMoveMethod == FILE_END ? SEEK_END : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
  // Finds the base position first and then seeks to an absolute target, so a negative result is
  // caught before the final seek: at position 10, FILE_CURRENT with -20 gives -10 and fails with
  // ERROR_NEGATIVE_SEEK.
  off_t base = whence == SEEK_SET ? 0 : ::lseek(file->Fd(), 0, whence);
  if (base + liDistanceToMove.QuadPart < 0) return Fail(ERROR_NEGATIVE_SEEK);
  off_t position = ::lseek(file->Fd(), base + liDistanceToMove.QuadPart, SEEK_SET);
  if (position < 0) return FailErrno(errno);
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

BOOL FileSize(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  struct stat info;
  if (::fstat(file->Fd(), &info) != 0) return FailErrno(errno);
  // lpFileSize must be non-null; GetFileSizeEx checks it, and GetFileSize passes a local.
  lpFileSize->QuadPart = info.st_size;
  return TRUE;
}

}  // namespace

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  // Device names go to the device code before the disposition check, because devices have their
  // own rules for dispositions.
  if (winapi::IsDevicePath(lpFileName)) return winapi::OpenDevice(lpFileName, dwDesiredAccess, dwCreationDisposition);
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // GENERIC_ALL counts as both read and write access.
  bool reads = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  bool writes = dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA);
  // Append mode applies only when FILE_APPEND_DATA comes without write access; a caller that also
  // has write access keeps positioned writes.
  bool appends = !writes && (dwDesiredAccess & FILE_APPEND_DATA);
  // TRUNCATE_EXISTING needs write access and fails before the path is even mapped.
  if (dwCreationDisposition == TRUNCATE_EXISTING && !writes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = MapForAccess(lpFileName);
  if (path.empty()) return INVALID_HANDLE_VALUE;

  struct stat info;
  bool existed = Exists(path, &info);
  // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS, and then always read-only with
  // O_DIRECTORY, whatever access was asked for.
  if (existed && S_ISDIR(info.st_mode) && !(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && dwCreationDisposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (!existed && (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  int flags = O_CLOEXEC;
  if (existed && S_ISDIR(info.st_mode)) flags |= O_RDONLY | O_DIRECTORY;
  else if (reads && (writes || appends)) flags |= O_RDWR;
  else if (writes || appends) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  if (appends) flags |= O_APPEND;
  // Only a new file gets O_CREAT, and O_EXCL ensures this call made it, so the unlink on a refused
  // share removes only a file created here.
  if (!existed) flags |= O_CREAT | O_EXCL;
  // The mode is still reduced by the process umask; FILE_ATTRIBUTE_READONLY creates the file
  // without write bits.
  mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) {
    // EEXIST: made by someone else since the check above.
    if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else winapi::SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  ::fstat(fd, &info);
  uint64_t shareEntry = 0;
  DWORD refusal = ERROR_SHARING_VIOLATION;
  try {
    // Admit records the open by device and inode with its access and sharing, and returns 0 when
    // the sharing of opens already recorded refuses it.
    shareEntry = FileObject::Admit(info.st_dev, info.st_ino, dwDesiredAccess, dwShareMode);
  } catch (...) {
    refusal = winapi::CurrentFailureCode();  // the machine's table of open files is unusable
  }
  if (!shareEntry) {
    ::close(fd);
    // A file that this call created is removed again, so a refused open leaves nothing behind.
    if (!existed) ::unlink(path.c_str());
    SetLastError(refusal);
    return INVALID_HANDLE_VALUE;
  }
  std::string deletePath = (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) ? path : std::string();
  // From here the object owns the descriptor, so the early return below needs no close of its own.
  auto object = std::make_shared<FileObject>(fd, shareEntry, dwDesiredAccess, deletePath);
  // Emptying waits for the share check, so that a refused open loses no data.
  bool truncate = existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING);
  if (truncate && ::ftruncate(fd, 0) != 0) {
    winapi::SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;  // the object closes the file
  }
  HANDLE handle = winapi::InsertHandle(object);
  // Success on an existing file still sets ERROR_ALREADY_EXISTS for CREATE_ALWAYS and OPEN_ALWAYS,
  // so callers can tell whether it was created.
  bool reportsExisting = existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  // The call needs either a count pointer or an overlapped record to report the result.
  if (!lpNumberOfBytesRead && !lpOverlapped) return Fail(ERROR_INVALID_PARAMETER);
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  if (!file->CanRead()) return Fail(ERROR_ACCESS_DENIED);
  // With an overlapped record each read uses pread at the record's offset plus the bytes already
  // done, so the file pointer is not moved; without one it reads from the file pointer.
  off_t offset = OverlappedOffset(lpOverlapped);
  char* bytes = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    ssize_t got = lpOverlapped ? ::pread(file->Fd(), bytes + done, nNumberOfBytesToRead - done, offset + done)
                               : ::read(file->Fd(), bytes + done, nNumberOfBytesToRead - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Reading a directory handle fails with EISDIR, which is reported as ERROR_INVALID_FUNCTION;
      // every other read error becomes ERROR_READ_FAULT.
      SetLastError(errno == EISDIR ? ERROR_INVALID_FUNCTION : ERROR_READ_FAULT);
      return FALSE;
    }
    if (got == 0) break;  // end of file: success with fewer bytes
    // The cast keeps the value, because a single read never returns more than the bytes still
    // asked for.
    done += static_cast<DWORD>(got);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  Complete(lpOverlapped, done);
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!lpNumberOfBytesWritten && !lpOverlapped) return Fail(ERROR_INVALID_PARAMETER);
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  off_t offset = OverlappedOffset(lpOverlapped);
  const char* bytes = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    ssize_t put = lpOverlapped ? ::pwrite(file->Fd(), bytes + done, nNumberOfBytesToWrite - done, offset + done)
                               : ::write(file->Fd(), bytes + done, nNumberOfBytesToWrite - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that makes no progress also fails; the count still reports the bytes already
      // written before the failure.
      SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(put);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  Complete(lpOverlapped, done);
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  LARGE_INTEGER distance;
  // With a high part the two halves form one signed 64-bit distance: high -1 and low 0xFFFFFFF0
  // give -16; without it the LONG is sign-extended.
  distance.QuadPart = lpDistanceToMoveHigh
                          ? static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                                  static_cast<uint32_t>(lDistanceToMove))
                          : lDistanceToMove;
  auto file = LookupFile(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  if (!lpDistanceToMoveHigh) {
    // Without the high part the new position must fit in 32 bits.
    int whence = dwMoveMethod == FILE_CURRENT ? SEEK_CUR : dwMoveMethod == FILE_END ? SEEK_END : SEEK_SET;
    off_t base = whence == SEEK_SET ? 0 : ::lseek(file->Fd(), 0, whence);
    // The limit stops one short of 0xFFFFFFFF, the INVALID_SET_FILE_POINTER value: at 0xFFFFFFF0,
    // FILE_CURRENT with 0x20 would reach 0x100000010 and fails.
    if (base + distance.QuadPart > 0xFFFFFFFELL) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
  }
  LARGE_INTEGER position;
  if (!SeekFile(hFile, distance, &position, dwMoveMethod)) return INVALID_SET_FILE_POINTER;
  // The high part of the new position is written back only when the caller passed the high
  // pointer.
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(position.QuadPart >> 32);
  // INVALID_SET_FILE_POINTER can be a valid low part: callers tell by the last error.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(position.QuadPart & 0xFFFFFFFF);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!FileSize(hFile, &size)) return INVALID_FILE_SIZE;
  // Sizes of 4 GiB and more need lpFileSizeHigh; without it only the low 32 bits come back.
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
  SetLastError(NO_ERROR);  // INVALID_FILE_SIZE can be a valid low part
  return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  if (!lpFileSize) return Fail(ERROR_INVALID_PARAMETER);
  return FileSize(hFile, lpFileSize);
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  // Cuts or extends the file at the current pointer; ftruncate past the end fills the gap with
  // zeros.
  off_t position = ::lseek(file->Fd(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->Fd(), position) != 0) return FailErrno(errno);
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  // EINVAL means the descriptor does not support syncing, so it is treated as success.
  if (::fsync(file->Fd()) != 0 && errno != EINVAL) return FailErrno(errno);
  return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) try {
  struct stat info;
  std::string path = MapExisting(lpFileName, &info);
  if (path.empty()) return FALSE;
  // Directories and files without the owner's write bit are refused with ERROR_ACCESS_DENIED.
  if (S_ISDIR(info.st_mode) || ReadOnly(info)) return Fail(ERROR_ACCESS_DENIED);
  // Asks the table of open files, by device and inode, whether any open handle forbids deleting
  // the file.
  if (!FileObject::MayDelete(info.st_dev, info.st_ino)) return Fail(ERROR_SHARING_VIOLATION);
  if (::unlink(path.c_str()) != 0) return FailErrno(errno);
  return TRUE;
} catch (...) {
  return winapi::FailWithCurrentFailure();
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  std::string path = MapForAccess(lpPathName);
  if (path.empty()) return FALSE;
  // MapForAccess has already checked the parent, so a missing parent fails as ERROR_PATH_NOT_FOUND
  // before mkdir; the 0777 mode is reduced by the umask.
  if (::mkdir(path.c_str(), 0777) != 0) return FailErrno(errno);
  return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  struct stat info;
  std::string path = MapExisting(lpFileName, &info);
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  // Every file that is not a directory is reported with FILE_ATTRIBUTE_ARCHIVE, and only such
  // files can be read-only.
  DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!S_ISDIR(info.st_mode) && ReadOnly(info)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  struct stat info;
  std::string from = MapExisting(lpExistingFileName, &info);
  if (from.empty()) return FALSE;
  if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  std::string to = MapForAccess(lpNewFileName);
  if (to.empty()) return FALSE;
  struct stat target;
  // The target is checked only when overwriting is allowed; with bFailIfExists, O_EXCL in
  // CopyContents reports an existing target as ERROR_FILE_EXISTS.
  if (Exists(to, &target) && !bFailIfExists && (S_ISDIR(target.st_mode) || ReadOnly(target))) return Fail(ERROR_ACCESS_DENIED);
  return CopyContents(from, to, bFailIfExists) ? TRUE : FALSE;
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) try {
  struct stat info;
  std::string from = MapExisting(lpExistingFileName, &info);
  if (from.empty()) return FALSE;
  if (!lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);  // deleting at the next boot is not offered
    return FALSE;
  }
  std::string to = MapForAccess(lpNewFileName);
  if (to.empty()) return FALSE;
  // A move removes the source's name, so the source must be deletable under the table of open
  // files.
  if (!FileObject::MayDelete(info.st_dev, info.st_ino)) return Fail(ERROR_SHARING_VIOLATION);
  struct stat target;
  bool targetExists = Exists(to, &target);
  // A target with the source's device and inode is the same file, so it skips the existence and
  // replacement checks.
  bool sameFile = targetExists && target.st_dev == info.st_dev && target.st_ino == info.st_ino;
  if (targetExists && !sameFile) {
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (S_ISDIR(target.st_mode) || S_ISDIR(info.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // rename replaces an allowed target in one step; the copy path is taken only when source and
  // target are on different file systems.
  if (::rename(from.c_str(), to.c_str()) == 0) return TRUE;
  // A file on another file system is copied and its source then removed; directories are never
  // copied.
  if (errno == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(info.st_mode)) {
    if (!CopyContents(from, to, false)) return FALSE;
    ::unlink(from.c_str());
    return TRUE;
  }
  winapi::SetLastErrorFromErrno(errno);
  return FALSE;
} catch (...) {
  return winapi::FailWithCurrentFailure();
}
