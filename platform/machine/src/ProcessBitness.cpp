/*
 * Reports a 32-bit process only when the variable named by k32BitVariable is exactly "1".
 */
#include <machine/ProcessBitness.h>

#include <cstdlib>
#include <cstring>

namespace machine {

bool ProcessIs32Bit() {
  const char* value = std::getenv(k32BitVariable);
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace machine
