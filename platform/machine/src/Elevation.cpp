/*
 * Tells whether this process or another one runs elevated, from the elevation environment
 * variable. A process counts as elevated unless that variable is set to exactly "0".
 */
#include <machine/Elevation.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace machine {

bool ProcessIsElevated() {
  const char* value = std::getenv(kElevatedVariable);
  return !value || std::strcmp(value, "0") != 0;
}

// For another process the variable is read from /proc/<pid>/environ, which is NUL-separated. An
// unreadable file gives an empty environment, and the process counts as elevated.
bool ProcessIsElevated(int pid) {
  if (pid == ::getpid()) return ProcessIsElevated();
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string notElevated = std::string(kElevatedVariable) + "=0";
  for (size_t start = 0; start < environment.size();) {
    size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(start, end - start, notElevated) == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace machine
