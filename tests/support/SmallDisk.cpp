/*
 * Mounts a size-limited tmpfs over a directory once this process has a private mount namespace,
 * which needs root; without one the disk stays unmounted. Fill writes a filler file until writes
 * fail, Empty deletes it, MakeReadOnly remounts read-only, and the destructor detaches the mount.
 */
#include "SmallDisk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace test_support {
namespace {

// Once per process: a mount namespace of its own whose mounts do not reach the host.
bool PrivateMounts() {
  static std::once_flag once;
  static bool ready = false;
  // call_once runs the unshare only for the first SmallDisk; every later one reuses its result.
  std::call_once(once, [] {
    ready = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  });
  return ready;
}

std::string FillerPath(const std::string& directory) { return directory + "/.filler"; }

}  // namespace

SmallDisk::SmallDisk(const std::string& directory, size_t bytes) : directory_(directory) {
  if (!PrivateMounts()) return;
  const std::string options = "size=" + std::to_string(bytes);
  // The size option caps the tmpfs at bytes, so a size of 8192 allows two 4096-byte pages.
  mounted_ = ::mount("tmpfs", directory_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts even while files inside are still open.
  if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill() const {
  int fd = ::open(FillerPath(directory_).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string block(4096, 'f');
  // Whole pages go first; once one no longer fits, the single-byte loop below takes what is left.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // The last partial page as well.
  while (::write(fd, "f", 1) > 0) {
  }
  ::close(fd);
}

bool SmallDisk::MakeReadOnly() const {
  return mounted_ && ::mount(nullptr, directory_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void SmallDisk::Empty() const { ::unlink(FillerPath(directory_).c_str()); }

}  // namespace test_support
