#pragma once
// The files in which the machine captures what its processes print (a service's standard
// output and error, the debugger output) are bounded as the service's own log is: once a
// file passes the limit it becomes the previous file (name + ".1", replacing the one before)
// and a new one begins, so a capture never takes more than twice the limit.
#include <cstddef>
#include <string>
#include <vector>

namespace machine {

class CaptureFile {
 public:
  static constexpr size_t kLimit = 16u << 20;

  static std::string PreviousPath(const std::string& path) { return path + ".1"; }

  // Moves path aside and begins it afresh when the file open as descriptor fd is still the
  // one at path and has passed limit. Across processes one of them does it, under a lock.
  // True when the file was moved.
  static bool RotateIfFull(const std::string& path, int fd, size_t limit = kLimit);

  // For a process whose descriptors write straight into path (a service's standard output
  // and error): once a second a thread of its own looks whether the file has passed limit
  // and then moves it aside and points the descriptors at a new file.
  static void KeepBounded(const std::string& path, std::vector<int> descriptors = {1, 2},
                          size_t limit = kLimit);
  // One look, as that thread takes it; true when the file was moved.
  static bool BoundOnce(const std::string& path, const std::vector<int>& descriptors, size_t limit);
};

}  // namespace machine
