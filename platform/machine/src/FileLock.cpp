#include <machine/FileLock.h>

#include <machine/StateFile.h>

#include "WindowsErrors.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace machine {

FileLock::FileLock(const std::string& lockPath, Mode mode) {
  // Every lock opens the file anew: flock locks belong to an open file description, so two
  // threads of one process exclude each other as two processes do.
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const int number = errno;
    throw StoreError(number == ENOSPC || number == EDQUOT ? error::kDiskFull
                     : number == EACCES || number == EPERM ? error::kAccessDenied
                                                           : error::kWriteFault,
                     lockPath, "machine: cannot open lock file " + lockPath + ": " + std::strerror(number));
  }
  int op = mode == kShared ? LOCK_SH : LOCK_EX;
  while (::flock(fd_, op) != 0) {
    if (errno != EINTR) {
      const int number = errno;
      ::close(fd_);
      throw StoreError(error::kWriteFault, lockPath, "machine: cannot lock " + lockPath + ": " + std::strerror(number));
    }
  }
}

FileLock::~FileLock() { ::close(fd_); }

}  // namespace machine
