/*
 * Maps the paths a Windows program uses in one machine directory onto Linux paths, and maps Linux
 * paths back. FullWindowsPath first turns any input into an absolute "X:\a\b" form, resolving it
 * against CurrentDirectory. CurrentDirectory itself comes from getcwd through ToWindows. ToLinux
 * picks a drive root: C: is drive_c under the machine directory, Z: is the Linux root, and other
 * letters are drive_x directories. It then matches names case-insensitively where the exact name
 * is absent. ToWindows sends paths inside drive_c to C: and everything else to Z:.
 */
#include <machine/PathMap.h>

#include <machine/TextCodec.h>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace machine {
namespace {

// Splits on backslashes only and keeps empty parts, so "\a\\b" gives "", "a", "", "b"; callers
// skip the empty ones.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\') {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(current);
  return parts;
}

// Windows drops trailing dots and blanks from every name.
std::string TrimName(std::string name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

// lstat makes a dangling symbolic link count as existing.
bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of directory whose name equals name without regard to case; empty when none.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
  // An empty directory stands for the Linux root, which is what the Z: drive's empty root
  // produces. When several entries differ only in case, the first one readdir returns wins.
  DIR* dir = ::opendir(directory.empty() ? "/" : directory.c_str());
  if (!dir) return std::string();
  std::string found;
  while (struct dirent* entry = ::readdir(dir)) {
    if (TextCodec::EqualsIgnoreCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Falls back to the input unchanged when realpath fails, for example when the path does not exist.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  return path;
}

// Matches whole components only. With prefix "/m/drive_c", the path "/m/drive_c/x" gives rest "x",
// "/m/drive_c" gives an empty rest, and "/m/drive_cx" is rejected.
bool HasPrefixDirectory(const std::string& path, const std::string& prefix, std::string* rest) {
  if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) return false;
  if (path.size() == prefix.size()) {
    rest->clear();
    return true;
  }
  if (path[prefix.size()] != '/') return false;
  *rest = path.substr(prefix.size() + 1);
  return true;
}

}  // namespace

PathMap::PathMap(std::string machineDirectory)
    : directory_(std::move(machineDirectory)), driveC_(directory_ + "/drive_c") {}

std::string PathMap::FullWindowsPath(std::string_view input) const {
  std::string path(input);
  for (char& c : path)
    if (c == '/') c = '\\';
  if (path.compare(0, 4, "\\\\?\\") == 0) path.erase(0, 4);
  if (path.compare(0, 2, "\\\\") == 0 || path.empty()) return std::string();

  std::string current = CurrentDirectory();  // "X:\..."
  char drive;
  std::string rest;
  bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                  ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (hasDrive) {
    // Clearing bit 0x20 upper-cases an ASCII letter, so "d:" and "D:" give the same drive.
    drive = static_cast<char>(path[0] & ~0x20);
    rest = path.substr(2);
    if (rest.empty() || rest[0] != '\\') {
      // Drive-relative: against the current directory when it lies on that drive.
      rest = (current[0] == drive ? current.substr(2) + "\\" : std::string("\\")) + rest;
    }
  } else if (path[0] == '\\') {
    drive = current[0];
    rest = path;
  } else {
    drive = current[0];
    rest = current.substr(2) + "\\" + path;
  }

  std::vector<std::string> kept;
  for (std::string& part : SplitComponents(rest)) {
    // A ".." at the drive root has nothing to pop and is ignored, so "C:\..\x" becomes "C:\x".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    std::string name = TrimName(part);
    // A part made only of dots and blanks, such as "...", trims to nothing and is dropped.
    if (!name.empty()) kept.push_back(name);
  }
  std::string full(1, drive);
  full += ":";
  for (const std::string& part : kept) full += "\\" + part;
  // A path that reduces to nothing still names the drive root, "X:\".
  if (kept.empty()) full += "\\";
  return full;
}

std::string PathMap::DriveRoot(char drive) const {
  if (drive == 'C') return driveC_;
  if (drive == 'Z') return std::string();
  std::string other = directory_ + "/drive_" + static_cast<char>(drive | 0x20);
  struct stat info;
  if (::stat(other.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return other;
  // A control-character marker, distinct from Z:'s empty root, tells ToLinux that the drive
  // directory is absent.
  return "\x01";  // no such drive
}

std::string PathMap::ToLinux(std::string_view windowsPath) const {
  std::string full = FullWindowsPath(windowsPath);
  if (full.empty()) return std::string();
  std::string root = DriveRoot(full[0]);
  if (root == "\x01") return std::string();

  std::vector<std::string> parts;
  for (std::string& part : SplitComponents(full.substr(2)))
    if (!part.empty()) parts.push_back(part);

  std::string exact = root;
  for (const std::string& part : parts) exact += "/" + part;
  // Only "Z:\" gets here, since its root is empty and it has no parts.
  if (exact.empty()) return "/";
  // Fast path: the path exists with its letter case as written, so no directory scan is needed.
  if (Exists(exact)) return exact;

  // Walk the components, taking an existing entry of another letter case where the name
  // as written does not exist; the rest is kept as written.
  std::string resolved = root;
  bool missing = false;
  for (const std::string& part : parts) {
    if (!missing) {
      std::string candidate = resolved + "/" + part;
      if (Exists(candidate)) {
        resolved = candidate;
        continue;
      }
      std::string match = FindIgnoringCase(resolved, part);
      if (!match.empty()) {
        resolved += "/" + match;
        continue;
      }
      // Once one component is absent nothing below it can exist, so the remaining parts are
      // appended as written without further scans.
      missing = true;
    }
    resolved += "/" + part;
  }
  return resolved;
}

// Example: "/home/a" gives "Z:\home\a", and an empty path gives "Z:\".
std::string PathMap::ToZ(const std::string& linuxPath) {
  std::string out = "Z:";
  for (char c : linuxPath) out.push_back(c == '/' ? '\\' : c);
  if (out.size() == 2) out += "\\";
  return out;
}

std::string PathMap::ToWindows(const std::string& linuxPath) const {
  std::string rest;
  // Tries the configured drive_c path and its realpath form, because getcwd reports a path with
  // symbolic links resolved.
  for (const std::string& drive : {driveC_, RealPath(driveC_)}) {
    if (HasPrefixDirectory(linuxPath, drive, &rest)) {
      std::string out = "C:\\";
      for (char c : rest) out.push_back(c == '/' ? '\\' : c);
      return out;
    }
  }
  return ToZ(linuxPath);
}

std::string PathMap::CurrentDirectory() const {
  char buffer[PATH_MAX];
  // Falls back to "C:\" when getcwd fails, for example when the path is longer than PATH_MAX.
  if (!::getcwd(buffer, sizeof buffer)) return "C:\\";
  return ToWindows(buffer);
}

}  // namespace machine
