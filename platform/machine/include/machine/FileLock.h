#pragma once
// A lock on a file shared by the processes of one machine (flock on a lock file of its own,
// so that data files can be replaced by rename while the lock is held).
#include <string>

namespace machine {

class FileLock {
 public:
  enum Mode { kShared, kExclusive };
  FileLock(const std::string& lockPath, Mode mode);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace machine
