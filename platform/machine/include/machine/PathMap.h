#pragma once
// Windows paths on the machine: drive C: is drive_c/ in the machine directory, Z: the Linux
// root, relative paths start at the current directory, and a name that does not exist as
// written matches an existing one without regard to case.
#include <string>
#include <string_view>

namespace machine {

class PathMap {
 public:
  explicit PathMap(std::string machineDirectory);

  // The full Windows form: upper-case drive, backslashes, "." and ".." resolved, trailing
  // dots and blanks of names dropped, relative paths joined to the current directory.
  // Empty for paths that name no drive of the machine (network and device paths).
  std::string FullWindowsPath(std::string_view path) const;
  // The Linux path that a Windows path names; empty when it cannot be mapped.
  std::string ToLinux(std::string_view windowsPath) const;
  // The Windows form of a Linux path: C: inside drive_c, Z: anywhere else.
  std::string ToWindows(const std::string& linuxPath) const;
  // The Z: form of a Linux path.
  static std::string ToZ(const std::string& linuxPath);
  // The process's current directory in Windows form.
  std::string CurrentDirectory() const;

 private:
  std::string DriveRoot(char drive) const;

  std::string directory_;
  std::string driveC_;
};

}  // namespace machine
