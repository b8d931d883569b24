#include <machine/Elevation.h>

#include <cstdlib>
#include <cstring>

namespace machine {

bool ProcessIsElevated() {
  const char* value = std::getenv(kElevatedVariable);
  return !value || std::strcmp(value, "0") != 0;
}

}  // namespace machine
