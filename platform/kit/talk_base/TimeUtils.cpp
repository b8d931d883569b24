/*
 * Reads the steady clock, which never goes backwards, as whole milliseconds.
 */
#include <talk_base/TimeUtils.h>

#include <chrono>

namespace talk_base {

int64_t TimeMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace talk_base
