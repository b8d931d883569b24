#include <machine/FileLock.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace machine {

FileLock::FileLock(const std::string& lockPath, Mode mode) {
  // Every lock opens the file anew: flock locks belong to an open file description, so two
  // threads of one process exclude each other as two processes do.
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw std::runtime_error("machine: cannot open lock file " + lockPath);
  int op = mode == kShared ? LOCK_SH : LOCK_EX;
  while (::flock(fd_, op) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      throw std::runtime_error("machine: cannot lock " + lockPath);
    }
  }
}

FileLock::~FileLock() { ::close(fd_); }

}  // namespace machine
