#pragma once
// A small disk for the behaviour of a full one: a tmpfs of a few pages mounted over a
// directory, in a mount namespace of this process's own so that nothing outside sees it.
// Needs root (CI runs as root); Mounted() says whether it worked.
#include <cstddef>
#include <string>

namespace test_support {

class SmallDisk {
 public:
  SmallDisk(const std::string& directory, size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  // Takes all space that is left with a filler file, or gives it back.
  void Fill() const;
  void Empty() const;
  // Mounts it again read-only: every write fails with EROFS, also root's.
  bool MakeReadOnly() const;

 private:
  std::string directory_;
  bool mounted_ = false;
};

}  // namespace test_support
