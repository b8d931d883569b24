#include <machine/CaptureFile.h>

#include <machine/FileLock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace machine {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool CaptureFile::RotateIfFull(const std::string& path, int fd, size_t limit) {
  struct stat open, named;
  if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode) || static_cast<size_t>(open.st_size) <= limit) return false;
  try {
    FileLock hold(path + ".lock", FileLock::kExclusive);
    // Another process may have moved it already: then only the descriptor is behind.
    if (::stat(path.c_str(), &named) != 0 || !SameFile(open, named)) return false;
    return ::rename(path.c_str(), PreviousPath(path).c_str()) == 0;
  } catch (const std::exception&) {
    return false;  // no lock file: the capture grows on until the next look
  }
}

bool CaptureFile::BoundOnce(const std::string& path, const std::vector<int>& descriptors, size_t limit) {
  if (descriptors.empty()) return false;
  struct stat open, named;
  if (::fstat(descriptors[0], &open) != 0) return false;
  // The descriptors follow the file at path: moved aside here or by another process.
  bool moved = RotateIfFull(path, descriptors[0], limit);
  if (!moved && ::stat(path.c_str(), &named) == 0 && SameFile(open, named)) return false;
  if (!moved && static_cast<size_t>(open.st_size) <= limit) return false;
  int fresh = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fresh < 0) return false;
  for (int fd : descriptors) ::dup2(fresh, fd);
  ::close(fresh);
  return true;
}

void CaptureFile::KeepBounded(const std::string& path, std::vector<int> descriptors, size_t limit) {
  std::thread([path, descriptors, limit] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      BoundOnce(path, descriptors, limit);
    }
  }).detach();
}

}  // namespace machine
